/*
 * Gives each machine-facing service a production default and an optional replacement held in a
 * file-level value; each call uses the replacement when it is set, and the real system otherwise.
 * Alongside these it counts window yields, formats general dates with a locale read once, checks
 * files, and chooses the error log's path from the program folder and the platform's
 * LogFitsBeside.
 */
#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <limits>

namespace Platform {
namespace {
QString g_folder;
std::function<QDateTime()> g_clock;
std::function<int()> g_draw;
std::function<void(double)> g_wait;
std::function<void(const QString&, const QStringList&)> g_start;
std::function<void(int)> g_exit;
} // namespace

QString ProgramFolder() {
    if (!g_folder.isEmpty())
        return g_folder;
    return QCoreApplication::applicationDirPath();
}
void SetProgramFolder(const QString& folder) {
    g_folder = QDir::cleanPath(folder);
}

QDateTime Now() {
    if (g_clock)
        return g_clock();
    // The local offset is looked up once a second, not at every call (each lookup consults the
    // system's time-zone file): the log asks for the time once per message.
    static qint64 second = std::numeric_limits<qint64>::min();
    static int offset = 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Looks the offset up again only when the epoch second changes, and the minimum sentinel
    // forces a lookup on the first call; calls at 1000.2 s and 1000.9 s share one lookup.
    if (ms / 1000 != second) {
        second = ms / 1000;
        offset = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).offsetFromUtc();
    }
    // Uses the cached fixed offset, so a daylight-saving change shows from the next second on.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
}
void SetClock(std::function<QDateTime()> clock) {
    g_clock = std::move(clock);
}

int DrawOneToHundred() {
    if (g_draw)
        return g_draw();
    // Seeded from the time of day, as each start draws afresh.
    QRandomGenerator rng(static_cast<quint32>(QTime::currentTime().msecsSinceStartOfDay()));
    // generateDouble lies in [0, 1), so the product truncates to 0-99 and adding one gives 1-100;
    // 0.999 gives 99 + 1 = 100.
    return static_cast<int>(rng.generateDouble() * 100.0) + 1;
}
void SetDraw(std::function<int()> draw) {
    g_draw = std::move(draw);
}

void Wait(double seconds) {
    if (g_wait) {
        g_wait(seconds);
        return;
    }
    QElapsedTimer t;
    t.start();
    const qint64 ms = static_cast<qint64>(seconds * 1000.0);
    // Events run in slices of at most 20 ms with a 10 ms sleep between them, so the wait can
    // overrun slightly; zero or negative seconds return at once.
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}
void SetWait(std::function<void(double)> wait) {
    g_wait = std::move(wait);
}

void StartDetached(const QString& program, const QStringList& arguments) {
    if (g_start) {
        g_start(program, arguments);
        return;
    }
    QProcess::startDetached(program, arguments);
}
void SetStartDetached(std::function<void(const QString&, const QStringList&)> start) {
    g_start = std::move(start);
}

void ExitProcess(int code) {
    if (g_exit) {
        g_exit(code);
        return;
    }
    // _Exit ends the process without running atexit handlers or static destructors.
    std::_Exit(code);
}
void SetExitProcess(std::function<void(int)> exitFn) {
    g_exit = std::move(exitFn);
}

} // namespace Platform

namespace {
quint64 yields = 0; // the window's thread only
} // namespace

void DoEvents() {
    ++yields;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

quint64 YieldCount() {
    return yields;
}

const GeneralDateFormats& GeneralDateFormat() {
    // The system locale and its formats are read once: the list dates every message.
    static const GeneralDateFormats formats = [] {
        const QLocale loc = QLocale::system();
        // The locale's long time without the zone name Qt appends.
        QString time = loc.timeFormat(QLocale::LongFormat);
        // Removes every 't', the zone-name letter, and trimming then drops the space it leaves
        // behind.
        time.remove(QLatin1Char('t'));
        return GeneralDateFormats{loc, loc.dateFormat(QLocale::ShortFormat), time.trimmed()};
    }();
    return formats;
}

QString GeneralDate(const QDateTime& dt) {
    const GeneralDateFormats& f = GeneralDateFormat();
    QString out = f.locale.toString(dt.date(), f.date);
    if (dt.time() == QTime(0, 0))
        return out;
    return out + QLatin1Char(' ') + f.locale.toString(dt.time(), f.time);
}

bool FileExists(const QString& path) {
    if (path.isEmpty())
        return false;
    QFileInfo fi(path);
    // Existence alone is not enough: the modification time must also be readable.
    return fi.exists() && fi.lastModified().isValid();
}

QString ErrorLogPath() {
    static QString folder;
    static QString path;
    const QString programFolder = Platform::ProgramFolder();
    // Chosen again when the program folder changes, as SetProgramFolder makes it do; otherwise the
    // cached path comes back without touching the disk.
    if (path.isEmpty() || programFolder != folder) {
        folder = programFolder;
        const QString beside = folder + QStringLiteral("/errorlog.txt");
        if (QFileInfo(folder).isDir() && Platform::LogFitsBeside(beside)) {
            path = beside;
        } else {
            const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                 QStringLiteral("/Brackenloom");
            // Makes the fallback folder here, so the first append finds it already in place.
            QDir().mkpath(data);
            path = data + QStringLiteral("/errorlog.txt");
        }
    }
    return path;
}

QString ProgramPath(const QString& relative) {
    // A folder of /opt/app and a relative path of data/x.txt give /opt/app/data/x.txt, with
    // backslashes on Windows.
    return QDir::toNativeSeparators(Platform::ProgramFolder() + QLatin1Char('/') + relative);
}
