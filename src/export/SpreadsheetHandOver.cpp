/*
 * Gives a finished workbook to the user. HandOver takes a command from FindSpreadsheetProgram
 * (BRACKENLOOM_OPEN_WITH first, else the platform's desktop program). It then opens the file where
 * it lies or, for an opener that edits its file, first moves it to a free BookN.xlsx through
 * moveToDocuments and UniqueDocumentsPath. Failures end in a message box naming where the file is.
 */
#include "SpreadsheetHandOver.h"

#include "MessageBoxes.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace Spreadsheet {

namespace {
// The workbook moved to the first free "BookN.xlsx" of the documents folder; empty when it cannot be.
QString moveToDocuments(const QString& path) {
    // Never overwrite: if the name is taken between the look and the move, take the next one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // UniqueDocumentsPath only checks that the name is free. QFile::rename refuses to replace
        // an existing file, so a name taken meanwhile makes it fail rather than overwrite.
        const QString target = UniqueDocumentsPath();
        if (QFile::rename(path, target))
            return target;
        if (!QFile::exists(path))
            break;
        // The name was taken after the check, so the next pass asks for a fresh one, up to 100
        // passes in all.
        if (QFile::exists(target))
            continue;
        break; // the documents folder is not writable
    }
    return {};
}

void tellSavedAt(const QString& path, const QString& why) {
    MsgBox(why + QStringLiteral(" The workbook was saved as:\r\n") + QDir::toNativeSeparators(path),
           MsgStyle::Information);
}
} // namespace

std::optional<OpenCommand> FindSpreadsheetProgram() {
    const QString knob = qEnvironmentVariable("BRACKENLOOM_OPEN_WITH").trimmed();
    if (!knob.isEmpty()) {
        // For "tool --flag" the program is tool and the arguments are {--flag}, with the path
        // appended later; wait is set and newDocument stays true. A value that splits into nothing
        // falls back to the desktop program.
        QStringList parts = QProcess::splitCommand(knob);
        if (!parts.isEmpty()) {
            const QString program = parts.takeFirst();
            return OpenCommand{program, parts, true};
        }
    }
    return FindDesktopSpreadsheetProgram();
}

QString HandOverFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString folder = !runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable()
                         ? runtime + QStringLiteral("/brackenloom")
                         : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                               QStringLiteral("/brackenloom/workbooks");
    QDir().mkpath(folder);
    // Workbooks hold private mail: set the mode on a folder that existed before, too.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    return folder;
}

void RemoveEarlierWorkbooks() {
    // Both sides are in UTC, so the one-minute cut-off holds across time-zone changes.
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QString& folder : {HandOverFolder(), QDir::tempPath()}) {
        // Each ? matches one character, so only names with exactly six after the dash match;
        // symbolic links are not listed, so none is removed.
        const QFileInfoList books = QDir(folder).entryInfoList({QStringLiteral("brackenloom-??????.xlsx")},
                                                               QDir::Files | QDir::NoSymLinks);
        for (const QFileInfo& book : books)
            if (OwnedByUser(book) && book.lastModified().toUTC() < settled)
                QFile::remove(book.filePath());
    }
}

QString UniqueDocumentsPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    // The lowest free number wins: with Book1 and Book3 present this returns Book2.
    for (int n = 1;; ++n) {
        const QString candidate =
            folder + QStringLiteral("/Book") + QString::number(n) + QStringLiteral(".xlsx");
        if (!QFile::exists(candidate))
            return candidate;
    }
}

void HandOver(const QString& finished) {
    const auto command = FindSpreadsheetProgram();
    if (!command) {
        const QString target = moveToDocuments(finished);
        if (!target.isEmpty())
            tellSavedAt(target, QStringLiteral("No spreadsheet program was found on this computer."));
        else
            tellSavedAt(finished,
                        QStringLiteral("No spreadsheet program was found on this computer, and the workbook "
                                       "could not be moved into the documents folder."));
        return;
    }

    QString path = finished;
    // A new-document opener never saves into the file, so the hidden copy can be opened directly.
    if (!command->newDocument) {
        // Where the documents folder cannot take it, the hidden copy is opened all the same.
        const QString target = moveToDocuments(finished);
        if (!target.isEmpty())
            path = target;
    }
    // Windows programs take a path in their own separators (cmd reads "/" as a switch).
    const QStringList arguments = command->arguments + QStringList{QDir::toNativeSeparators(path)};
    bool ok = false;
    if (command->wait) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(command->program, arguments);
        // Success needs a start within 30 seconds, an end within two minutes, a normal exit and
        // exit code 0.
        ok = p.waitForStarted(30000) && p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit &&
             p.exitCode() == 0;
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(1000);
        }
    } else {
        ok = StartSpreadsheetProgram(*command, arguments);
    }
    if (!ok)
        tellSavedAt(path, QStringLiteral("The spreadsheet program could not be started (") +
                              command->program + QStringLiteral(")."));
}

} // namespace Spreadsheet
