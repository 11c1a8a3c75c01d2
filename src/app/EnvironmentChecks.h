#pragma once
#include <QString>
#include <QStringList>

class QProcess;

// Start-up's online check: one ping of a public host; warns when no reply comes back.
void CheckOnline();

// What a capture may add to a plain run of the command line.
struct CaptureOptions {
    int timeLimitMs = -1;    // stop the command (Unix: and its group) after this long; -1: no limit
    QStringList environment; // NAME=value pairs added to the caller's environment
};

// Runs a command line with its standard output captured and returns all it printed, or the
// capture failure text when it cannot be started. Window events are handled between reads.
QString GetCommandOutput(const QString& commandLine, const CaptureOptions& options = {});

// The capture's platform half (EnvironmentChecksUnix.cpp, EnvironmentChecksWindows.cpp).
// Before the start: the command runs where stopping it stops whatever it started too (Unix: a
// process group of its own), and it shows no window (Windows: no console window either).
void PrepareCapture(QProcess& process);
// Stops a command that ran out of time.
void StopCapture(QProcess& process);
// A command's whole output as text: in the locale's encoding (Unix), in the console's OEM code page
// (Windows, where console programs write in it).
QString DecodeCommandOutput(const QByteArray& output);

// Splits a command line into program and arguments as a shell would, without expanding anything:
// blanks separate words, '...' and "..." group them, a backslash escapes the next character. ok is
// false when a quote is never closed.
QStringList SplitCommandLine(const QString& commandLine, bool* ok);

inline const QString kCaptureFailureText =
    QStringLiteral("Failed to create process, check the path of the command line.");
inline const QString kOfflineMessage = QStringLiteral("You must be online to use this software accurately.");

// The online check's settings. Tests point them at loopback or at a command of their own.
namespace OnlineCheck {
inline const QString kDefaultHost = QStringLiteral("www.google.com");
inline const QString kDefaultPing = QStringLiteral("ping");
constexpr int kDefaultTimeLimitMs = 4000;

// This platform's ping: its options for one request answered within 3 seconds, what its environment
// gains, and whether its output holds a reply line ("64 bytes from 127.0.0.1: icmp_seq=1 ...", on
// Windows "Reply from 127.0.0.1: bytes=32 time<1ms TTL=128", translated).
QStringList PingOptions();
QStringList PingEnvironment();
bool IsReply(const QString& output);

// The host: the one set here, else $BRACKENLOOM_PING_HOST (tests and demos), else the default.
QString Host();
void SetHost(const QString& host);           // empty restores the default
void SetPingProgram(const QString& program); // empty restores the default
void SetTimeLimitMs(int ms);                 // negative restores the default
QString PingCommandLine();
int TimeLimitMs();
} // namespace OnlineCheck
