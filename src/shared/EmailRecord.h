#pragma once
#include <QString>
#include <QStringView>

// One fetched message, as the listing keeps it and the export reads it.
struct EmailRecord {
    QString s_From;
    QString s_FromName;
    QString s_FromAddress;
    QString s_Subject;
    QString s_ReceivedDate;
    QString s_PlainText;
    QString s_HTMLText;
};

// The message list's columns, left to right: title, width in twips, and the record field a row shows
// there. Start-up creates the columns from this table and the listing fills each row from it, so a
// new message field shown in the list is one more line here (the export reads titles and the column
// count from the list itself).
//
// Labels of the start-up steps that add a column and set its width: the first six kept 180-190 and
// 192-202, and the steps after them keep 204-208. A new column takes the next two free even labels
// above the highest start-up uses (210 and 212 for a seventh, 214 and 216 for an eighth); a test
// fails when two steps share a label.
struct ListColumn {
    QStringView title;
    int widthTwips;
    QString EmailRecord::*field;
    int addLabel;
    int widthLabel;
};

inline constexpr ListColumn kListColumns[] = {
    {u"Received Date", 1500, &EmailRecord::s_ReceivedDate, 180, 192},
    {u"From", 1500, &EmailRecord::s_From, 182, 194},
    {u"From Name", 1500, &EmailRecord::s_FromName, 184, 196},
    {u"From Address", 1500, &EmailRecord::s_FromAddress, 186, 198},
    {u"Subject", 1500, &EmailRecord::s_Subject, 188, 200},
    {u"Body", 4500, &EmailRecord::s_PlainText, 190, 202},
};
