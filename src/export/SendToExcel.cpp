#include "AppError.h"
#include "DateNumberFormat.h"
#include "ErrorTrap.h"
#include "MessageBoxes.h"
#include "Platform.h"
#include "SpreadsheetAutomation.h"
#include "Form1.h"
#include "EmailCollection.h"

namespace {
// A body longer than this is cut into pieces of kPieceLength text units.
constexpr qsizetype kWholeCellLimit = 1023;
constexpr qsizetype kPieceLength = 1022;

// The record lines of the error report, for list row j (0 while no row is being exported). A row
// without a record shows empty values rather than failing the report itself.
QString RecordLines(int j) {
    QString subject;
    QString body;
    if (EmailCollection.Has(j)) {
        const EmailRecord& rec = EmailCollection(j);
        subject = rec.s_Subject;
        body = rec.s_PlainText;
    }
    return QStringLiteral("\rSubject: ") + subject + QStringLiteral("\r\r") +
           QStringLiteral("Mid(EmailCollection(i).s_PlainText, 1, 1022): ") + body.left(kPieceLength) +
           QStringLiteral("\rEmailCollection(i).s_PlainText: ") + body;
}

// The list's date text as a date-time cell that shows the same text, when the row knows the date
// and time it was written from and a number format shows that text exactly; else the text itself.
void SetDateCell(const Spreadsheet::Range& cell, const QString& text, const QDateTime& when) {
    static const GeneralDateFormats& f = GeneralDateFormat();
    static const QString dateTime = DateNumberFormat(f.locale, f.date, f.time);
    // Where the time cannot be shown, midnights stay text too: a column of dates and texts would sort
    // the texts apart, after every date.
    static const QString dateOnly = dateTime.isEmpty() ? QString() : DateNumberFormat(f.locale, f.date);
    const QString& code = when.time() == QTime(0, 0) ? dateOnly : dateTime;
    if (code.isEmpty() || !when.isValid() || !Spreadsheet::HoldsDate(when.date()) ||
        GeneralDate(when) != text)
        cell.setValue(text);
    else
        cell.setDate(when.date(), when.time(), code, text);
}

// Length of the piece starting at pos: kPieceLength, or one less where the cut would split a
// surrogate pair (the file cannot store half a character).
qsizetype PieceLength(const QString& body, qsizetype pos) {
    const qsizetype end = pos + kPieceLength;
    if (body.at(end - 1).isHighSurrogate() && body.at(end).isLowSurrogate())
        return kPieceLength - 1;
    return kPieceLength;
}
} // namespace

void Form1::PushButton7_Click() {
    ErrorTrap trap{QStringLiteral("Form1"), QStringLiteral("PushButton7_Click")};
    int j = 0;
    trap.setExtraText([&j] { return RecordLines(j); });

    std::shared_ptr<Spreadsheet::Application> xlApp;
    std::shared_ptr<Spreadsheet::Workbook> xlWB;

    // Without an application or a workbook every later step would fail, one report per cell:
    // one report is enough, and the export stops without claiming success.
    const bool created = trap(106, [&] {
        xlApp = Spreadsheet::CreateObject(QStringLiteral("Excel.Application"));
        if (!xlApp)
            throw AppError(ErrorNumber::CannotCreateObject, QStringLiteral("Cannot create object"));
    });
    if (!created || !trap(108, [&] { xlWB = xlApp->Workbooks().Add(); })) {
        xlWB.reset();
        xlApp.reset();
        setMousePointer(MousePointer::Default);
        return;
    }
    trap(110, [&] { xlApp->setVisible(true); });

    int n = 0;
    trap(112, [&] { n = ListView1->ColumnCount(); });
    for (int c = 1; c <= n; ++c) {
        trap(114, [] { DoEvents(); });
        trap(116, [&] { xlWB->ActiveSheet().cells(1, c).setValue(ListView1->ColumnTitle(c)); });
    }

    int r = 0;
    trap(120, [&] { r = 2; });
    int rows = 0;
    trap(122, [&] { rows = ListView1->Count(); });
    for (j = 1; j <= rows; ++j) {
        trap(124, [] { DoEvents(); });
        if (trap.test(126, [&] { return ListView1->Checked(j); })) {
            for (int k = 1; k <= n - 1; ++k) {
                trap(130, [] { DoEvents(); });
                if (trap.test(132, [&] { return k == 1; })) {
                    trap(134, [&] {
                        SetDateCell(xlWB->ActiveSheet().cells(r, k), ListView1->Text(j), ListView1->Date(j));
                    });
                } else {
                    trap(162, [&] {
                        xlWB->ActiveSheet().cells(r, k).setValue(ListView1->SubItem(j, k - 1).remove(u'='));
                    });
                }
            }

            int k = n;
            QString B;
            qsizetype pos = 0; // B's pieces before pos are written
            trap(166, [&] { B = EmailCollection(j).s_PlainText; });
            bool beyondSheet = false;
            while (B.size() - pos > kWholeCellLimit) {
                const qsizetype len = PieceLength(B, pos);
                const bool written = trap(
                    168, [&] { xlWB->ActiveSheet().cells(r, k).setValue(QStringView(B).mid(pos, len)); });
                // Past the sheet's last column every further piece would fail too: one report.
                if (!written && k > Spreadsheet::kMaxColumns) {
                    beyondSheet = true;
                    break;
                }
                trap(170, [&] { pos += len; });
                trap(172, [&] { ++k; });
            }
            if (!beyondSheet)
                trap(174, [&] { xlWB->ActiveSheet().cells(r, k).setValue(QStringView(B).mid(pos)); });
        }
        trap(176, [&] { ++r; });
    }
    j = 0;

    trap(180, [&] { xlWB->ActiveSheet().Columns().AutoFit(); });
    // The last reference gone, the workbook goes to the user's spreadsheet program.
    trap(182, [&] { xlApp.reset(); });
    trap(184, [&] { xlWB.reset(); });
    trap(186, [&] { setMousePointer(MousePointer::Default); });
    trap(188, [] { MsgBox(QStringLiteral("Done.")); });
}
