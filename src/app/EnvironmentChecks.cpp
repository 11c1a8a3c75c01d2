#include "EnvironmentChecks.h"

#include "MessageBoxes.h"
#include "Platform.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QDir>

#include <algorithm>

namespace OnlineCheck {
namespace {
QString g_host;
QString g_ping;
int g_limit = -1;
} // namespace

void SetHost(const QString& host) {
    g_host = host;
}
void SetPingProgram(const QString& program) {
    g_ping = program;
}
void SetTimeLimitMs(int ms) {
    g_limit = ms;
}
int TimeLimitMs() {
    return g_limit >= 0 ? g_limit : kDefaultTimeLimitMs;
}

QString Host() {
    if (!g_host.isEmpty())
        return g_host;
    const QString fromEnvironment = qEnvironmentVariable("BRACKENLOOM_PING_HOST");
    return fromEnvironment.isEmpty() ? kDefaultHost : fromEnvironment;
}

QString PingCommandLine() {
    const QString host = Host();
    const QString ping = g_ping.isEmpty() ? kDefaultPing : g_ping;
    // One echo request; ping itself gives up waiting for the reply after 3 seconds, and the
    // capture's time limit also covers a name lookup that hangs before ping even starts counting.
    return ping + QLatin1Char(' ') + PingOptions().join(QLatin1Char(' ')) + QLatin1Char(' ') + host;
}
} // namespace OnlineCheck

void CheckOnline() {
    const QString output = GetCommandOutput(OnlineCheck::PingCommandLine(),
                                            {OnlineCheck::TimeLimitMs(), OnlineCheck::PingEnvironment()});
    // An empty capture can never become non-empty: it counts as no reply rather than a reason to wait.
    if (!OnlineCheck::IsReply(output))
        MsgBox(kOfflineMessage, MsgStyle::OkOnly);
}

QStringList SplitCommandLine(const QString& line, bool* ok) {
    QStringList words;
    QString word;
    bool inWord = false;
    const qsizetype n = line.size();
    *ok = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line.at(i);
        if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('\\')) {
            if (i + 1 < n)
                word += line.at(++i);
        } else if (c == QLatin1Char('\'')) {
            const qsizetype end = line.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0)
                return {};
            word += line.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            for (; j < n && line.at(j) != QLatin1Char('"'); ++j) {
                // Inside double quotes a backslash escapes only what would end or change them.
                if (line.at(j) == QLatin1Char('\\') && j + 1 < n &&
                    QStringLiteral("\"\\$`").contains(line.at(j + 1)))
                    ++j;
                word += line.at(j);
            }
            if (j >= n)
                return {};
            i = j;
        } else {
            word += c;
        }
    }
    if (inWord)
        words << word;
    *ok = true;
    return words;
}

QString GetCommandOutput(const QString& commandLine, const CaptureOptions& options) {
    bool ok = false;
    const QStringList parts = SplitCommandLine(commandLine, &ok);
    if (!ok || parts.isEmpty())
        return kCaptureFailureText;
    // Found before starting: Qt 6.4 leaves a pipe open when the start itself fails.
    QString program = parts.first();
    if (program.contains(QLatin1Char('/')) || program.contains(QDir::separator())) {
        const QFileInfo info(program);
        if (!info.isFile() || !info.isExecutable())
            return kCaptureFailureText;
    } else {
        program = QStandardPaths::findExecutable(program);
        if (program.isEmpty())
            return kCaptureFailureText;
    }

    QProcess process;
    process.setProgram(program);
    process.setArguments(parts.mid(1));
    // Output only: no input to wait for, and error text never reaches a console.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!options.environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& pair : options.environment) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            if (eq > 0)
                env.insert(pair.left(eq), pair.mid(eq + 1));
        }
        process.setProcessEnvironment(env);
    }
    PrepareCapture(process);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return kCaptureFailureText;

    QByteArray output; // decoded whole at the end, so that no character is split between two reads
    char buffer[1024];
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        DoEvents();
        // Checked before every read, so that a command that never stops writing is stopped too; what an
        // ended command left in the pipe is still read whole.
        if (options.timeLimitMs >= 0 && clock.elapsed() >= options.timeLimitMs &&
            process.state() != QProcess::NotRunning) {
            StopCapture(process);
            process.waitForFinished(2000);
            break;
        }
        if (process.bytesAvailable() > 0) {
            const qint64 n = process.read(buffer, sizeof buffer);
            if (n > 0)
                output.append(buffer, n);
            continue;
        }
        if (process.state() == QProcess::NotRunning)
            break;
        qint64 slice = 50;
        if (options.timeLimitMs >= 0)
            slice = std::clamp<qint64>(options.timeLimitMs - clock.elapsed(), 1, slice);
        process.waitForReadyRead(static_cast<int>(slice));
    }
    // Output has ended; reap the child so that neither it nor its pipes outlive the call.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(1000);
    }
    return DecodeCommandOutput(output);
}
