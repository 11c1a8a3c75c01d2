#pragma once
#include <QAbstractSocket>
#include <QByteArray>
#include <QString>
#include <QStringList>

// Why a step with the mail server failed, in words a user can act on. Server answers are quoted as
// they came (response code included); network and TLS troubles are put in plain words.
namespace FailureReason {

// A NO, BAD or BYE answer: "[CODE] text", or the text alone when it carries no code.
QString ServerAnswer(const QByteArray& code, const QByteArray& text);
QString HostNotFound(const QString& host);
QString UntrustedCertificate(const QStringList& sslErrors);
// A connection that failed or ended; qtText is the socket's own description, used when the error
// has no words of its own here.
QString SocketTrouble(QAbstractSocket::SocketError error, const QString& host, int port,
                      const QString& qtText);
QString NoAnswer(const QString& host, int timeoutMs);
QString UnreadableAnswer();
QString NotConnected();

// The box shown for a failed step: "Invalid login.", then the reason after an empty line, and for
// Gmail's demand for an app password one line on where to make one. `advice`, when given, is the
// user's way out that the caller knows of, on a line of its own after the reason.
QString InvalidLoginText(const QString& reason, const QString& advice = {});
extern const QString kAppPasswordAdvice;
// A folder Gmail keeps from mail programs: its LIST answer leaves it out, and opening it is refused.
extern const QString kHiddenFolderAdvice;

} // namespace FailureReason
