#pragma once
#include <QDateTime>
#include <QString>

// One message as the IMAP component hands it out: decoded headers and bodies.
struct MailMessage {
    QString from;        // the sender as the message writes it, decoded
    QString fromName;    // display name, empty when none
    QString fromAddress; // e-mail address
    QString subject;
    QDateTime date;    // local date and time of the message
    QString plainText; // text/plain part, or readable text made from the HTML
    QString htmlText;  // text/html part, empty when none
};
