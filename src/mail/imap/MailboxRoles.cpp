/*
 * Maps fixed system-folder names to SPECIAL-USE roles, and reads a LIST answer to learn which of
 * the server's mailboxes carries each role. FromListAnswer runs the whole answer through a
 * ResponseAssembler and parses each response in turn. For each role it keeps the first selectable
 * mailbox that announces it, and only a tagged OK marks the result complete. MailboxFor then turns
 * a name from the window into the mailbox to select, through RoleOfFixedName and MailboxOf. kFixed
 * is the one table read in both directions.
 */
#include "MailboxRoles.h"

#include "ImapArguments.h"
#include "ImapParser.h"
#include "ResponseAssembler.h"

namespace {

struct FixedName {
    const char* name;
    const char* attribute;
    MailboxRoles::Role role;
};

// Role values index byRole_ directly: None is slot 0 and the six roles here are slots 1 to 6,
// hence its seven entries.
constexpr FixedName kFixed[] = {
    {"[Gmail]/All Mail", "\\All", MailboxRoles::Role::All},
    {"[Gmail]/Drafts", "\\Drafts", MailboxRoles::Role::Drafts},
    {"[Gmail]/Sent Mail", "\\Sent", MailboxRoles::Role::Sent},
    {"[Gmail]/Spam", "\\Junk", MailboxRoles::Role::Junk},
    {"[Gmail]/Starred", "\\Flagged", MailboxRoles::Role::Flagged},
    {"[Gmail]/Trash", "\\Trash", MailboxRoles::Role::Trash},
};

MailboxRoles::Role RoleOfAttribute(const QByteArray& attribute) {
    for (const FixedName& f : kFixed)
        if (attribute.compare(f.attribute, Qt::CaseInsensitive) == 0)
            return f.role;
    return MailboxRoles::Role::None;
}

// A mailbox marked \Noselect or \NonExistent is skipped even when it carries a role attribute,
// since selecting it would fail.
bool Selectable(const QList<Imap::Value>& attributes) {
    for (const Imap::Value& a : attributes)
        if (a.data.compare("\\Noselect", Qt::CaseInsensitive) == 0 ||
            a.data.compare("\\NonExistent", Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

// Names come in modified UTF-7, or as plain UTF-8 from a server that allows it.
QString ServerName(const QByteArray& wire) {
    // Modified UTF-7 uses only 7-bit bytes, so any byte at 0x80 or above means the server sent
    // UTF-8.
    for (const char c : wire)
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString::fromUtf8(wire);
    return Imap::decodeMailboxName(wire);
}

} // namespace

const QString& MailboxRoles::ListCommand() {
    static const QString command = QStringLiteral("LIST \"\" \"*\"");
    return command;
}

MailboxRoles::Role MailboxRoles::RoleOfFixedName(const QString& name) {
    for (const FixedName& f : kFixed)
        if (name == QLatin1String(f.name))
            return f.role;
    return Role::None;
}

MailboxRoles MailboxRoles::FromListAnswer(const QByteArray& answer) {
    MailboxRoles found;
    Imap::ResponseAssembler in;
    in.feed(answer.constData(), answer.size());
    if (in.failed())
        return {};
    bool completed = false;
    while (in.hasResponse()) {
        Imap::Response r;
        try {
            r = Imap::parseResponse(in.takeResponse());
        } catch (const Imap::ParseError&) {
            continue; // one odd line costs its mailbox, not the others
        }
        // The tagged line ends the answer; a NO or BAD leaves completed false, so every role found
        // so far is dropped below.
        if (r.type == Imap::Response::Type::Tagged) {
            completed = r.keyword == "OK";
            break;
        }
        // (attributes) delimiter name
        if (r.keyword != "LIST" || r.data.size() < 3 || !r.data[0].isList() || r.data[2].isList() ||
            r.data[2].isNil() || !Selectable(r.data[0].items))
            continue;
        for (const Imap::Value& a : r.data[0].items) {
            const Role role = RoleOfAttribute(a.data);
            QString& slot = found.byRole_[size_t(role)];
            // The first mailbox listed with a role keeps it: a later mailbox also marked \Trash
            // does not replace it. The slot taken for None is never written.
            if (role != Role::None && slot.isEmpty())
                slot = ServerName(r.data[2].data);
        }
    }
    if (!completed)
        return {};
    found.complete_ = true;
    return found;
}

QString MailboxRoles::MailboxFor(const QString& name) const {
    if (name.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("INBOX");
    // A fixed name whose role the server did not announce, or any other name, is passed through
    // unchanged.
    const QString server = MailboxOf(RoleOfFixedName(name));
    return server.isEmpty() ? name : server;
}

QString MailboxRoles::MailboxOf(Role role) const {
    return role == Role::None ? QString() : byRole_[size_t(role)];
}
