#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <functional>

// Where the program meets the machine: each value has a production default and can be replaced by
// tests (a temporary program folder, a fixed clock, a chosen random draw, a wait that does not sleep).
namespace Platform {

// The folder of the program's executable, without a trailing separator.
QString ProgramFolder();
void SetProgramFolder(const QString& folder); // empty restores the default

// Local date and time now (the wall clock with the local offset; called from the window thread).
QDateTime Now();
void SetClock(std::function<QDateTime()> clock); // empty restores the system clock

// A whole number from 1 to 100 (start-up's one-in-a-hundred draw).
int DrawOneToHundred();
void SetDraw(std::function<int()> draw);

// Waits this many seconds of elapsed time while processing window events.
void Wait(double seconds);
void SetWait(std::function<void(double)> wait);

// Starts a program without waiting for it (the web page at start-up).
void StartDetached(const QString& program, const QStringList& arguments);
void SetStartDetached(std::function<void(const QString&, const QStringList&)> start);

// Ends the process at once (a test's replacement may record the call and return instead).
void ExitProcess(int code);
void SetExitProcess(std::function<void(int)> exitFn);

// Opens the file for appending (creating it), writes all of bytes and closes it again; false when any
// step fails. Nothing stays open or buffered between calls.
bool AppendToFile(const QString& path, const QByteArray& bytes);

// Whether the error log can be kept at path, beside the program. Unix: the program folder is writable.
// Windows: the file opens for appending (a file the attempt made is removed again).
bool LogFitsBeside(const QString& path);

} // namespace Platform

// Lets the window system handle what is pending (the program's one way of yielding).
void DoEvents();
// How many yields there have been: a step that sees the count move knows the window has just run.
quint64 YieldCount();

// The general date format: the locale's short date, a space, the long time; the date alone at midnight.
QString GeneralDate(const QDateTime& dt);

// The system locale and the two format patterns GeneralDate writes with (the zone name left out).
struct GeneralDateFormats {
    QLocale locale;
    QString date;
    QString time;
};
const GeneralDateFormats& GeneralDateFormat();

// True when the date and time of the file at path can be read.
bool FileExists(const QString& path);

// Where the error log goes: beside the program when it fits there (a build, an unpacked copy), else in
// the user's data folder (~/.local/share/Brackenloom/, %LOCALAPPDATA%\Brackenloom\), as an installed
// program's folder belongs to root or to Program Files. The folder is looked at once per program
// folder, not at every entry.
QString ErrorLogPath();

// The program folder joined with a relative path written with '/'.
QString ProgramPath(const QString& relative);
