#include "EnvironmentChecks.h"

#include <QProcess>

#include <windows.h>

void PrepareCapture(QProcess& process) {
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->flags |= CREATE_NO_WINDOW;
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
}

void StopCapture(QProcess& process) {
    // The commands captured here (ping) start nothing of their own: ending the process ends it all.
    process.kill();
}

QString DecodeCommandOutput(const QByteArray& output) {
    if (output.isEmpty())
        return {};
    const UINT codePage = ::GetOEMCP();
    const int length = ::MultiByteToWideChar(codePage, 0, output.constData(), int(output.size()), nullptr, 0);
    QString text(length, Qt::Uninitialized);
    ::MultiByteToWideChar(codePage, 0, output.constData(), int(output.size()),
                          reinterpret_cast<wchar_t*>(text.data()), length);
    return text;
}

namespace OnlineCheck {

QStringList PingOptions() {
    return {QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("-w"), QStringLiteral("3000")};
}

QStringList PingEnvironment() {
    return {};
}

bool IsReply(const QString& output) {
    // Windows translates ping's output and has no C locale to ask for ("octets=" in French): only
    // the reply's "bytes=" and its TTL, which some translations keep, are looked for.
    return output.contains(QLatin1String("bytes="), Qt::CaseInsensitive) ||
           output.contains(QLatin1String("TTL="), Qt::CaseInsensitive);
}

} // namespace OnlineCheck
