/*
 * Builds the Gmail preparation help: eight fixed paragraphs followed by a note on Gmail today,
 * joined by two bare carriage returns, returned by HelpText and shown by the PushButton8 handler.
 */
#include "HelpMessage.h"

#include "ErrorTrap.h"
#include "MessageBoxes.h"
#include "Form1.h"

namespace {
const QStringList& Paragraphs() {
    static const QStringList paragraphs = {
        QStringLiteral("IMAP must be enabled on your Gmail account to use this software. "),
        QStringLiteral("To do this, login into your Gmail account with your regular internet browser."),
        QStringLiteral(
            "Click on 'Settings', click on 'Forwarding and POP/IMAP', click on 'Enable IMAP' option"),
        QStringLiteral("Click on 'Save Changes'"),
        QStringLiteral("Also, English should be enabled ('Settings' > 'Language' > 'English')."),
        QStringLiteral(
            "Google Apps (AKA \"Google Apps for Your Domain\") can host your personal email at Gmail, "
            "but without tying you to a gmail.com address."),
        QStringLiteral("Unfortunately, my software does not support these Google Apps accounts. My software "
                       "supports standard Gmail accounts."),
        QStringLiteral(
            "In other words, email addresses such as john@yourcompany.com cannot be used with this "
            "software, but email addresses such as john@gmail.com can be used."),
    };
    return paragraphs;
}
// Gmail since the paragraphs above were written: IMAP cannot be switched off any more, the folders
// are found by role in any language, and 2-Step Verification needs an app password.
const QString kToday = QStringLiteral(
    "Gmail has changed since these steps were written: IMAP is now always on, and this software finds "
    "your Gmail folders whatever the language of your account, so the steps above are no longer needed. "
    "If your account uses 2-Step Verification, Gmail refuses your regular password here: create an app "
    "password at https://myaccount.google.com/apppasswords and type it as the password.");
// Eight paragraphs and the closing note give nine parts with eight separators between them.
const QString kSep = QStringLiteral("\r\r");
} // namespace

QString HelpText() {
    return Paragraphs().join(kSep) + kSep + kToday;
}

void Form1::PushButton8_Click() {
    ErrorTrap trap{QStringLiteral("Form1"), QStringLiteral("PushButton8_Click")};
    // The handler rebuilds the same text as HelpText in steps, each under its own trap number: 100
    // to 108 for the first five paragraphs, 110 for the rest, 112 for joining and showing.
    QString first[5];
    QString apps;
    for (int i = 0; i < 5; ++i)
        trap(100 + 2 * i, [&] { first[i] = Paragraphs().at(i); });
    // mid(5) takes paragraphs six to eight, joined with the same separator, so the shown text
    // matches HelpText exactly.
    trap(110, [&] { apps = Paragraphs().mid(5).join(kSep); });
    trap(112, [&] {
        // The five entries of first, then apps and kToday, make a list of seven parts.
        QStringList all(std::begin(first), std::end(first));
        all << apps << kToday;
        MsgBox(all.join(kSep));
    });
}
