#include "SpreadsheetHandOver.h"

#include "MessageBoxes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace Spreadsheet {

namespace {
const QString kXlsxMimeType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");

// Output of a short query command, or empty when it cannot run.
QString queryOutput(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments, QIODevice::ReadOnly);
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

void tellSavedAt(const QString& path, const QString& why) {
    MsgBox(why + QStringLiteral(" The workbook was saved as:\r\n") + QDir::toNativeSeparators(path),
           MsgStyle::Information);
}
} // namespace

std::optional<OpenCommand> FindSpreadsheetProgram() {
    const QString knob = qEnvironmentVariable("BRACKENLOOM_OPEN_WITH").trimmed();
    if (!knob.isEmpty()) {
        QStringList parts = QProcess::splitCommand(knob);
        if (!parts.isEmpty()) {
            const QString program = parts.takeFirst();
            return OpenCommand{program, parts, true};
        }
    }
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString office = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!office.isEmpty())
            return OpenCommand{office, {QStringLiteral("--calc"), QStringLiteral("-n")}, false};
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!opener.isEmpty() && !mime.isEmpty() &&
        !queryOutput(mime, {QStringLiteral("query"), QStringLiteral("default"), kXlsxMimeType}).isEmpty())
        return OpenCommand{opener, {}, false};
    return std::nullopt;
}

QString UniqueDocumentsPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    for (int n = 1;; ++n) {
        const QString candidate =
            folder + QStringLiteral("/Book") + QString::number(n) + QStringLiteral(".xlsx");
        if (!QFile::exists(candidate))
            return candidate;
    }
}

void HandOver(const QString& path) {
    const auto command = FindSpreadsheetProgram();
    if (!command) {
        // Never overwrite: if the name is taken between the look and the move, take the next one.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString target = UniqueDocumentsPath();
            if (QFile::rename(path, target)) {
                tellSavedAt(target, QStringLiteral("No spreadsheet program was found on this computer."));
                return;
            }
            if (!QFile::exists(path))
                break;
            if (QFile::exists(target))
                continue;
            break; // the documents folder is not writable
        }
        tellSavedAt(path,
                    QStringLiteral("No spreadsheet program was found on this computer, and the workbook "
                                   "could not be moved into the documents folder."));
        return;
    }

    const QStringList arguments = command->arguments + QStringList{path};
    bool ok = false;
    if (command->wait) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(command->program, arguments);
        ok = p.waitForStarted(30000) && p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit &&
             p.exitCode() == 0;
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(1000);
        }
    } else {
        // The spreadsheet program lives on after us: it gets none of our output channels.
        QProcess detached;
        detached.setProgram(command->program);
        detached.setArguments(arguments);
        detached.setStandardInputFile(QProcess::nullDevice());
        detached.setStandardOutputFile(QProcess::nullDevice());
        detached.setStandardErrorFile(QProcess::nullDevice());
        ok = detached.startDetached();
    }
    if (!ok)
        tellSavedAt(path, QStringLiteral("The spreadsheet program could not be started (") +
                              command->program + QStringLiteral(")."));
}

} // namespace Spreadsheet
