#include "AppError.h"
#include "EmailCollection.h"
#include "Platform.h"
#include "Form1.h"
#include "clsChilkatIMAP.h"

// The session's events while it reads: one checked row and one record per message that passes the
// filter, and the progress bar. No error trap here: an error goes back to the reading, which ends.

void Form1::oChilkat_MailExtractListing(const QString& From, const QString& FromName,
                                        const QString& FromAddress, const QString& Subject,
                                        const QString& ReceivedDate, const QString& PlainTextBody,
                                        const QString& HTMLTextBody, int) {
    // Read afresh for every message, so a change made while reading applies from the next one.
    const QString filter = txtSearch->text();
    if (!filter.isEmpty()) {
        // Exact comparison of text units: letter case counts. The HTML body is never searched.
        const bool accepted = PlainTextBody.contains(filter, Qt::CaseSensitive) |
                              Subject.contains(filter, Qt::CaseSensitive) |
                              From.contains(filter, Qt::CaseSensitive);
        if (!accepted) {
            DoEvents();
            return;
        }
    }

    const int n = ListView1->Count() + 1;
    if (!EmailCollection.Has(n)) {
        // No record for this row: the row shows its date alone and the error goes back.
        ListView1->AddRow(ReceivedDate);
        EmailCollection.CheckPosition(n);
    }
    // The row and the record hold the same shared copy of each text, never two.
    EmailRecord& record = EmailCollection(n);
    record.s_From = From;
    record.s_FromName = FromName;
    record.s_FromAddress = FromAddress;
    record.s_Subject = Subject;
    record.s_ReceivedDate = ReceivedDate;
    record.s_PlainText = PlainTextBody;
    record.s_HTMLText = HTMLTextBody;
    // The date the text was written from goes with the row: the text alone can be misread (a
    // two-digit year).
    const QDateTime received = oChilkat ? oChilkat->ListingDate() : QDateTime();
    QStringList cells;
    for (const ListColumn& column : kListColumns)
        cells << record.*column.field;
    const QString text = cells.takeFirst();
    ListView1->AddRow(text, cells, true, received);
    DoEvents();
}

void Form1::oChilkat_ScrapProgress(int P) {
    clsChilkatIMAP& session = Required(oChilkat);
    ProgressBar1->setMax(100);
    ProgressBar1->setValue(P);
    ProgressBar1->setText(QStringLiteral("Reading mail ") + QString::number(session.CurrentLocation()) +
                          QStringLiteral(" of ") + QString::number(session.MaxRecord()));
    DoEvents();
}
