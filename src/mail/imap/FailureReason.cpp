/*
 * Turns each way a step with the mail server can fail into a sentence for the user, and builds the
 * login failure box from such a reason. Server answers keep their response code in brackets.
 * Socket errors get a sentence that names the host, and the socket's own text is added only where
 * that sentence needs it.
 */
#include "FailureReason.h"

namespace FailureReason {

const QString kAppPasswordAdvice =
    QStringLiteral("Gmail needs an app password for this program: create one at "
                   "https://myaccount.google.com/apppasswords and type it as the password.");

const QString kHiddenFolderAdvice =
    QStringLiteral("Gmail shows this folder to mail programs only when \"Show in IMAP\" is ticked for it: "
                   "Gmail, Settings, Labels.");

namespace {
// The program's boxes break lines with bare carriage returns; an empty line is two of them.
const QString kLine = QStringLiteral("\r");

// Gmail's answer to an account password when 2-Step Verification is on.
bool AsksForAppPassword(const QString& reason) {
    return reason.contains(QLatin1String("Application-specific password"), Qt::CaseInsensitive);
}
} // namespace

// The text is trimmed, so the line end of the server's answer is not kept: code "ALERT" and text "
// Try later\r\n" give "[ALERT] Try later".
QString ServerAnswer(const QByteArray& code, const QByteArray& text) {
    const QString t = QString::fromUtf8(text).trimmed();
    if (code.isEmpty())
        return t;
    return QLatin1Char('[') + QString::fromUtf8(code) + QStringLiteral("] ") + t;
}

QString HostNotFound(const QString& host) {
    return QStringLiteral("The host %1 could not be found.").arg(host);
}

QString UntrustedCertificate(const QStringList& sslErrors) {
    return QStringLiteral("The server's certificate is not trusted: ") + sslErrors.join(QStringLiteral("; "));
}

QString SocketTrouble(QAbstractSocket::SocketError error, const QString& host, int port,
                      const QString& qtText) {
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return HostNotFound(host);
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("The server %1 refused the connection on port %2.").arg(host).arg(port);
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("The server %1 closed the connection.").arg(host);
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
        // The two-argument arg fills both markers in one pass, so a '%' inside the host name is
        // never read as a marker.
        return QStringLiteral("The network failed while talking to %1: %2").arg(host, qtText);
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("The server %1 did not answer in time.").arg(host);
    case QAbstractSocket::SslHandshakeFailedError:
        return QStringLiteral("The secure connection to %1 could not be set up: %2").arg(host, qtText);
    default:
        return QStringLiteral("The connection to %1 failed: %2").arg(host, qtText);
    }
}

QString NoAnswer(const QString& host, int timeoutMs) {
    // Rounds up to whole seconds: 1500 ms gives 2, and 30000 gives 30.
    return QStringLiteral("The server %1 did not answer for %2 seconds.")
        .arg(host)
        .arg((timeoutMs + 999) / 1000);
}

QString UnreadableAnswer() {
    return QStringLiteral("The server's answer could not be read.");
}

QString NotConnected() {
    return QStringLiteral("The connection to the server is closed.");
}

QString InvalidLoginText(const QString& reason, const QString& advice) {
    QString text = QStringLiteral("Invalid login.");
    // With no reason the box is the first line alone, even when advice was given.
    if (reason.isEmpty())
        return text;
    // The lines are joined with bare CRs: the reason comes first, then the app-password line when
    // the reason asks for one, then the caller's advice.
    text += kLine + kLine + reason;
    if (AsksForAppPassword(reason))
        text += kLine + kAppPasswordAdvice;
    if (!advice.isEmpty())
        text += kLine + advice;
    return text;
}

} // namespace FailureReason
