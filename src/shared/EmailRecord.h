#pragma once
#include <QString>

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
