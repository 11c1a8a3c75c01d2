/*
 * Unix half of the hand-over: finds the spreadsheet program on the PATH, starts it detached with
 * no standard channels, and checks a file's owner by user id. soffice or libreoffice wins;
 * otherwise xdg-open is used only when xdg-mime names a default application for the xlsx MIME
 * type.
 */
#include "SpreadsheetHandOver.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace Spreadsheet {

namespace {
const QString kXlsxMimeType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");

// Output of a short query command, or empty when it cannot run.
QString queryOutput(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments, QIODevice::ReadOnly);
    // A query taking over five seconds is killed and counts as no answer.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    // Trimmed, so output of only a newline counts as no default application.
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}
} // namespace

std::optional<OpenCommand> FindDesktopSpreadsheetProgram() {
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString office = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!office.isEmpty())
            return OpenCommand{office, {QStringLiteral("--calc"), QStringLiteral("-n")}, false};
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!opener.isEmpty() && !mime.isEmpty() &&
        !queryOutput(mime, {QStringLiteral("query"), QStringLiteral("default"), kXlsxMimeType}).isEmpty())
        return OpenCommand{opener, {}, false, false};
    return std::nullopt;
}

bool StartSpreadsheetProgram(const OpenCommand& command, const QStringList& arguments) {
    // The spreadsheet program lives on after us: it gets none of our output channels.
    QProcess detached;
    detached.setProgram(command.program);
    detached.setArguments(arguments);
    detached.setStandardInputFile(QProcess::nullDevice());
    detached.setStandardOutputFile(QProcess::nullDevice());
    detached.setStandardErrorFile(QProcess::nullDevice());
    return detached.startDetached();
}

// Compares the file's owner against the effective user id.
bool OwnedByUser(const QFileInfo& book) {
    // The temporary folder is shared by every user.
    return book.ownerId() == ::geteuid();
}

} // namespace Spreadsheet
