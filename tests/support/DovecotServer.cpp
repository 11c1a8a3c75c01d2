/*
 * Runs a disposable Dovecot server for tests through two helper scripts: dovecot.sh starts and
 * stops it inside a QTemporaryDir, and imap_tool.py carries out every mailbox operation. The whole
 * running state is port_: start() sets it from the port the script prints, stop() zeroes it and
 * drops the folder, and runTool() refuses to work while it is zero. The account and profile reach
 * the script only at start(), so they must be set before it.
 */
#include "DovecotServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#ifndef BL_TEST_SUPPORT_DIR
#error "BL_TEST_SUPPORT_DIR must name the folder of dovecot.sh"
#endif

namespace {

// Script paths come from the compile-time BL_TEST_SUPPORT_DIR, so tests can run from any working
// directory.
QString SupportFile(const char* name) {
    return QStringLiteral(BL_TEST_SUPPORT_DIR "/") + QLatin1String(name);
}

const QString kPython = QStringLiteral("/usr/bin/python3");

void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// IMAP date-time, e.g. "03-Jan-2022 08:00:00 +0000"; the month names must be English.
QByteArray ImapDate(const QDateTime& when) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Converting to UTC first lets the offset be written as a fixed +0000: 2022-01-03 09:00 at
    // +0100 becomes "03-Jan-2022 08:00:00 +0000".
    const QDateTime utc = when.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d:%02d +0000", d.day(), months[d.month() - 1],
                  d.year(), t.hour(), t.minute(), t.second());
    return QByteArray(text);
}

} // namespace

DovecotServer::DovecotServer() = default;

DovecotServer::~DovecotServer() {
    stop();
}

void DovecotServer::setAccount(const QString& user, const QString& password) {
    user_ = user;
    password_ = password;
}

bool DovecotServer::start(QString* error) {
    // A second start() while running reports success and keeps the same port and folder.
    if (isRunning())
        return true;
    tmp_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/bl-dovecot-XXXXXX"));
    if (!tmp_->isValid()) {
        SetError(error, QStringLiteral("cannot create a temporary folder: ") + tmp_->errorString());
        // Dropping the invalid folder leaves tmp_ null, so stop() and the path getters act as if
        // nothing was started.
        tmp_.reset();
        return false;
    }
    // Keep the folder for a look after a failed run.
    if (qEnvironmentVariableIsSet("BL_KEEP_DOVECOT"))
        tmp_->setAutoRemove(false);

    // The script gets the folder, the account, the naming profile and this process's PID for
    // --watch. It is waited on synchronously for up to 120 seconds and killed past that.
    QProcess p;
    p.start(QStringLiteral("bash"),
            {SupportFile("dovecot.sh"), QStringLiteral("start"), tmp_->path(), QStringLiteral("0"),
             QStringLiteral("--user"), user_, QStringLiteral("--password"), password_,
             QStringLiteral("--profile"), profile_, QStringLiteral("--watch"),
             QString::number(QCoreApplication::applicationPid())});
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        SetError(error, QStringLiteral("dovecot.sh did not finish: ") + p.errorString());
        return false;
    }
    const QByteArray out = p.readAllStandardOutput().trimmed();
    const QList<QByteArray> lines = out.split('\n');
    bool ok = false;
    // The port is the last line of the trimmed stdout, so any earlier progress lines are ignored.
    // No output at all gives 0, which fails the range check below.
    const uint port = lines.isEmpty() ? 0 : lines.last().trimmed().toUInt(&ok);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !ok || port == 0 || port > 65535) {
        // Both streams go into the error text because either may hold the script's reason.
        SetError(error, QStringLiteral("Dovecot did not start: ") +
                            QString::fromUtf8(p.readAllStandardError()) + QString::fromUtf8(out));
        return false;
    }
    // Only now does isRunning() turn true; every failure above leaves port_ at 0.
    port_ = quint16(port);
    return true;
}

void DovecotServer::stop() {
    // This runs whenever a folder exists, even after a failed start, so a half-started server is
    // still told to stop.
    if (!tmp_)
        return;
    QProcess p;
    p.start(QStringLiteral("bash"), {SupportFile("dovecot.sh"), QStringLiteral("stop"), tmp_->path()});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
    // Zeroing the port marks the server stopped. Resetting tmp_ deletes the folder unless
    // BL_KEEP_DOVECOT turned auto-removal off.
    port_ = 0;
    tmp_.reset();
}

QString DovecotServer::serverSpec() const {
    return host() + QLatin1Char(':') + QString::number(port_);
}

QString DovecotServer::dir() const {
    return tmp_ ? tmp_->path() : QString();
}

QString DovecotServer::caFile() const {
    return tmp_ ? tmp_->filePath(QStringLiteral("ca.pem")) : QString();
}

QString DovecotServer::certFile() const {
    return tmp_ ? tmp_->filePath(QStringLiteral("server.pem")) : QString();
}

QString DovecotServer::keyFile() const {
    return tmp_ ? tmp_->filePath(QStringLiteral("server.key")) : QString();
}

QString DovecotServer::logText() const {
    if (!tmp_)
        return {};
    QFile f(tmp_->filePath(QStringLiteral("dovecot.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

bool DovecotServer::runTool(const QStringList& args, QByteArray* output, QString* error,
                            int timeoutMs) const {
    if (!isRunning()) {
        SetError(error, QStringLiteral("the server is not running"));
        return false;
    }
    QProcess p;
    // The folder, user and password always come first, then the caller's args. The first of these
    // names the tool command and appears in error texts.
    p.start(kPython, QStringList{SupportFile("imap_tool.py"), QStringLiteral("--dir"), tmp_->path(),
                                 QStringLiteral("--user"), user_, QStringLiteral("--password"), password_} +
                         args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        SetError(error, QStringLiteral("imap_tool.py %1 did not finish").arg(args.value(0)));
        return false;
    }
    // Output is handed back before the exit status is checked, so a failing run still yields what
    // it printed.
    if (output)
        *output = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        SetError(error, QStringLiteral("imap_tool.py %1 failed: %2")
                            .arg(args.value(0), QString::fromUtf8(p.readAllStandardError()).trimmed()));
        return false;
    }
    return true;
}

bool DovecotServer::append(const QString& mailbox, const QList<QByteArray>& messages, QString* error) {
    return append(mailbox, messages, {}, error);
}

bool DovecotServer::append(const QString& mailbox, const QList<QByteArray>& messages,
                           const QList<QDateTime>& internalDates, QString* error) {
    if (!isRunning()) {
        SetError(error, QStringLiteral("the server is not running"));
        return false;
    }
    if (messages.isEmpty())
        return true;
    // One pack file, one tool run: "<length> [<date>]\n<bytes>" per message.
    QFile pack(tmp_->filePath(QStringLiteral("append.pack")));
    if (!pack.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        SetError(error, QStringLiteral("cannot write ") + pack.fileName());
        return false;
    }
    for (qsizetype i = 0; i < messages.size(); ++i) {
        // A 1234-byte message with a date gets the head "1234 03-Jan-2022 08:00:00 +0000\n" and
        // then its bytes. Past the end of internalDates, value() yields an invalid date, so a
        // shorter list leaves the remaining messages undated.
        QByteArray head = QByteArray::number(messages[i].size());
        const QDateTime when = internalDates.value(i);
        if (when.isValid())
            head += ' ' + ImapDate(when);
        pack.write(head + '\n');
        pack.write(messages[i]);
    }
    pack.close();
    const bool ok = runTool({QStringLiteral("append-pack"), mailbox, pack.fileName()}, nullptr, error);
    // The pack is removed whether the tool succeeded or not.
    pack.remove();
    return ok;
}

bool DovecotServer::clear(const QString& mailbox) {
    return runTool({QStringLiteral("clear"), mailbox});
}

bool DovecotServer::expunge(const QString& mailbox, int sequenceNumber) {
    return runTool({QStringLiteral("expunge"), mailbox, QString::number(sequenceNumber)});
}

bool DovecotServer::setFlags(const QString& mailbox, int seq, const QString& flags) {
    return runTool({QStringLiteral("set-flags"), mailbox, QString::number(seq), flags});
}

QStringList DovecotServer::flags(const QString& mailbox, int seq) {
    // seq is 1-based. A number past the end gives an empty text through value(), hence an empty
    // list.
    return allFlags(mailbox).value(seq - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList DovecotServer::allFlags(const QString& mailbox) {
    QByteArray out;
    if (!runTool({QStringLiteral("all-flags"), mailbox}, &out))
        return {};
    // Only the final newline is dropped. A message without flags still keeps its empty line, so
    // the list stays aligned with sequence numbers.
    if (out.endsWith('\n'))
        out.chop(1);
    return QString::fromUtf8(out).split(QLatin1Char('\n')); // a message without flags is an empty text
}

int DovecotServer::count(const QString& mailbox) {
    QByteArray out;
    if (!runTool({QStringLiteral("count"), mailbox}, &out))
        return -1;
    bool ok = false;
    const int n = out.trimmed().toInt(&ok);
    // Tool failure and non-numeric output both give -1, so 0 means an empty mailbox.
    return ok ? n : -1;
}

QDateTime DovecotServer::internalDate(const QString& mailbox, int seq) {
    QByteArray out;
    if (!runTool({QStringLiteral("internaldate"), mailbox, QString::number(seq)}, &out))
        return {};
    return QDateTime::fromString(QString::fromLatin1(out.trimmed()), Qt::ISODate);
}

QByteArray DovecotServer::fetchRaw(const QString& mailbox, int seq) {
    QByteArray out;
    if (!runTool({QStringLiteral("fetch"), mailbox, QString::number(seq)}, &out))
        return {};
    return out;
}
