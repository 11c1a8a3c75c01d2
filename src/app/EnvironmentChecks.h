#pragma once
#include <QString>
#include <QStringList>

// Start-up's online check: one ping of a public host; warns when no reply comes back.
void CheckOnline();

// What a capture may add to a plain run of the command line.
struct CaptureOptions {
    int timeLimitMs = -1;    // stop the command (and its process group) after this long; -1: no limit
    QStringList environment; // NAME=value pairs added to the caller's environment
};

// Runs a command line with its standard output captured and returns all it printed, or the
// capture failure text when it cannot be started. Window events are handled between reads.
QString GetCommandOutput(const QString& commandLine, const CaptureOptions& options = {});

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

// The text of a reply line of this platform's ping ("64 bytes from 127.0.0.1: icmp_seq=1 ...").
inline const QString kReplyMarker = QStringLiteral("bytes from");

// The host: the one set here, else $BRACKENLOOM_PING_HOST (tests and demos), else the default.
QString Host();
void SetHost(const QString& host);           // empty restores the default
void SetPingProgram(const QString& program); // empty restores the default
void SetTimeLimitMs(int ms);                 // negative restores the default
QString PingCommandLine();
int TimeLimitMs();
} // namespace OnlineCheck
