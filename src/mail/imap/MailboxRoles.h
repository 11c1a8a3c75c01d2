#pragma once
#include <QByteArray>
#include <QString>
#include <array>

// Gmail names its system folders in the account's language ("[Gmail]/Papierkorb") and some accounts
// use the prefix "[Google Mail]". The window still asks for the fixed English names; each of those
// stands for a SPECIAL-USE role, and the server's LIST answer says which of its mailboxes has it.
class MailboxRoles {
public:
    enum class Role { None, All, Drafts, Sent, Junk, Flagged, Trash };

    // One listing of every mailbox; the roles ride along as attributes of the plain LIST answers.
    static const QString& ListCommand();
    // The role a fixed name stands for ("[Gmail]/Spam" is Junk); None for any other name.
    static Role RoleOfFixedName(const QString& name);
    // Reads the whole answer to ListCommand (untagged lines and the tagged completion). A refused
    // or unreadable answer gives no roles at all.
    static MailboxRoles FromListAnswer(const QByteArray& answer);

    // The mailbox to select for a name the window passes: INBOX for the inbox in any spelling, the
    // server's mailbox for a role it announced, otherwise the name itself.
    QString MailboxFor(const QString& name) const;
    // The decoded name of the mailbox with this role; empty when the server announced none.
    QString MailboxOf(Role role) const;
    // The LIST answer was read to its OK: a role it lacks was not announced, rather than unknown.
    bool Complete() const { return complete_; }

private:
    std::array<QString, 7> byRole_;
    bool complete_ = false;
};
