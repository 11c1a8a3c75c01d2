#pragma once
#include <QByteArray>
#include <QString>

// What goes out: the arguments of commands, in the forms the server reads.
namespace Imap {

// Arguments for commands: a quoted string when the text allows one, else a literal.
bool fitsQuoted(const QByteArray& text);
QByteArray quoted(const QByteArray& text);
// Mailbox names: modified UTF-7 (RFC 3501 5.1.3), and back.
QByteArray encodeMailboxName(const QString& name);
QString decodeMailboxName(const QByteArray& name);

} // namespace Imap
