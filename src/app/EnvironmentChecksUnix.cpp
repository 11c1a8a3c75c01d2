#include "EnvironmentChecks.h"

#include <QProcess>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

void PrepareCapture(QProcess& process) {
    // Its own process group, so that stopping it on time-out also stops whatever it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void StopCapture(QProcess& process) {
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.kill();
}

QString DecodeCommandOutput(const QByteArray& output) {
    return QString::fromLocal8Bit(output);
}

namespace OnlineCheck {

QStringList PingOptions() {
    return {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("3")};
}

QStringList PingEnvironment() {
    // ping's messages are translated in some locales; the reply marker is the C locale's.
    return {QStringLiteral("LC_ALL=C")};
}

bool IsReply(const QString& output) {
    return output.contains(QLatin1String("bytes from"), Qt::CaseInsensitive);
}

} // namespace OnlineCheck
