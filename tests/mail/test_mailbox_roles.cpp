/*
 * Checks that MailboxRoles, built from the raw bytes of an IMAP LIST reply, maps each role name a
 * window uses to the mailbox the server marked with the matching special-use attribute. The data
 * function gives one reply per row, with the expected mailbox for each entry of kNames in the same
 * order. The test function builds the roles once per row, compares all seven names, and then
 * checks three names outside that set. Refused, empty, truncated or role-free replies all expect
 * kFixed.
 */
#include "MailboxRoles.h"

#include <QtTest>

// Reading the roles out of LIST answers as servers send them, and the mailbox each window name
// then selects.
class TestMailboxRoles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs one LIST reply with the seven mailboxes expected for kNames.
    void mailboxForEachName_data();
    void mailboxForEachName();
};

namespace {
// The names asked about, one per role. Each row's expected list is read by the same index, so
// adding a name here needs a matching entry in every row.
const QStringList kNames = {"Inbox",        "[Gmail]/All Mail", "[Gmail]/Drafts", "[Gmail]/Sent Mail",
                            "[Gmail]/Spam", "[Gmail]/Starred",  "[Gmail]/Trash"};
// The answer when the reply yields no role: each name maps to itself, except "Inbox", which is
// always spelled INBOX.
const QStringList kFixed = {"INBOX",        "[Gmail]/All Mail", "[Gmail]/Drafts", "[Gmail]/Sent Mail",
                            "[Gmail]/Spam", "[Gmail]/Starred",  "[Gmail]/Trash"};
} // namespace

void TestMailboxRoles::mailboxForEachName_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("expected"); // for kNames, in order

    // Roles are found by attribute, not by name or position: \All gives All Mail, \Flagged gives
    // Starred and \Junk gives Spam. The unquoted atom Entw&APw-rfe is expected back as
    // "[Gmail]/Entwürfe", and the \Noselect "[Gmail]" line carries no role.
    QTest::addRow("German Gmail, atoms and quoted names in modified UTF-7")
        << QByteArray("* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n"
                      "* LIST (\\HasChildren \\Noselect) \"/\" \"[Gmail]\"\r\n"
                      "* LIST (\\All \\HasNoChildren) \"/\" \"[Gmail]/Alle Nachrichten\"\r\n"
                      "* LIST (\\Drafts \\HasNoChildren) \"/\" [Gmail]/Entw&APw-rfe\r\n"
                      "* LIST (\\HasNoChildren \\Sent) \"/\" \"[Gmail]/Gesendet\"\r\n"
                      "* LIST (\\HasNoChildren \\Junk) \"/\" \"[Gmail]/Spam\"\r\n"
                      "* LIST (\\Flagged \\HasNoChildren) \"/\" \"[Gmail]/Markiert\"\r\n"
                      "* LIST (\\HasNoChildren \\Trash) \"/\" \"[Gmail]/Papierkorb\"\r\n"
                      "A3 OK Success\r\n")
        << QStringList{"INBOX",        "[Gmail]/Alle Nachrichten", "[Gmail]/Entwürfe",  "[Gmail]/Gesendet",
                       "[Gmail]/Spam", "[Gmail]/Markiert",         "[Gmail]/Papierkorb"};
    // The {21} literal is followed by exactly the 21 bytes of "[Google Mail]/Starred". Roles with
    // no line in the reply (Drafts, Sent, Spam) keep their fixed names.
    QTest::addRow("[Google Mail], a literal name, attributes in any case")
        << QByteArray("* LIST (\\HasNoChildren \\all) \"/\" \"[Google Mail]/All Mail\"\r\n"
                      "* LIST (\\FLAGGED) \"/\" {21}\r\n[Google Mail]/Starred\r\n"
                      "* LIST (\\Trash) \"/\" \"[Google Mail]/Bin\"\r\n"
                      "A3 OK Success\r\n")
        << QStringList{"INBOX",        "[Google Mail]/All Mail", "[Gmail]/Drafts",   "[Gmail]/Sent Mail",
                       "[Gmail]/Spam", "[Google Mail]/Starred",  "[Google Mail]/Bin"};
    QTest::addRow("no SPECIAL-USE: the fixed names")
        << QByteArray("* LIST (\\HasNoChildren) \"/\" \"[Gmail]/All Mail\"\r\n"
                      "* LIST (\\HasNoChildren) \"/\" \"[Gmail]/Trash\"\r\nA3 OK done\r\n")
        << kFixed;
    QTest::addRow("refused LIST: the fixed names, whatever came before")
        << QByteArray("* LIST (\\Trash) \"/\" \"Papierkorb\"\r\nA3 NO [OVERQUOTA] Too much (Failure)\r\n")
        << kFixed;
    QTest::addRow("no answer at all") << QByteArray() << kFixed;
    // Without a tagged completion the whole reply is discarded, including the \Trash line already
    // read.
    QTest::addRow("cut off before the completion")
        << QByteArray("* LIST (\\Trash) \"/\" \"Papierkorb\"\r\n") << kFixed;
    // Ghost is skipped because it is \Noselect. "Gesendet" beats "Gesendet 2" because it comes
    // first. \NonExistent keeps Nowhere from becoming Spam.
    QTest::addRow("a role on an unselectable name is no role, the first selectable one counts")
        << QByteArray("* LIST (\\Noselect \\Sent) \"/\" \"Ghost\"\r\n"
                      "* LIST (\\Sent) \"/\" \"Gesendet\"\r\n"
                      "* LIST (\\Sent) \"/\" \"Gesendet 2\"\r\n"
                      "* LIST (\\NonExistent \\Junk) \"/\" \"Nowhere\"\r\nA3 OK\r\n")
        << QStringList{"INBOX",        "[Gmail]/All Mail", "[Gmail]/Drafts", "Gesendet",
                       "[Gmail]/Spam", "[Gmail]/Starred",  "[Gmail]/Trash"};
    // The first line lacks its closing parenthesis and quote, and NIL NIL gives Drafts no name;
    // both are skipped while the valid \Junk line still counts, and the untagged OK is ignored.
    QTest::addRow("an unreadable line costs only its own mailbox")
        << QByteArray("* LIST (\\Junk \"/\" \"Broken\r\n"
                      "* LIST (\\Junk) \"/\" \"Unerwünscht\"\r\n"
                      "* LIST (\\Drafts) NIL NIL\r\n"
                      "* OK [ALERT] something\r\nA3 OK\r\n")
        << QStringList{"INBOX",       "[Gmail]/All Mail", "[Gmail]/Drafts", "[Gmail]/Sent Mail",
                       "Unerwünscht", "[Gmail]/Starred",  "[Gmail]/Trash"};
}

void TestMailboxRoles::mailboxForEachName() {
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, expected);
    const MailboxRoles roles = MailboxRoles::FromListAnswer(answer);
    for (int i = 0; i < kNames.size(); ++i)
        QCOMPARE(roles.MailboxFor(kNames[i]), expected[i]);
    // Names that stand for no role pass as they are; the inbox in any spelling is INBOX.
    QCOMPARE(roles.MailboxFor(QStringLiteral("Work/2023")), QStringLiteral("Work/2023"));
    // Lower-case "inbox" still maps to INBOX.
    QCOMPARE(roles.MailboxFor(QStringLiteral("inbox")), QStringLiteral("INBOX"));
    // An empty name maps to an empty result.
    QCOMPARE(roles.MailboxFor(QString()), QString());
}

QTEST_GUILESS_MAIN(TestMailboxRoles)
#include "test_mailbox_roles.moc"
