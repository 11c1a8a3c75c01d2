// "Send To Excel" through Excel's automation: the Windows program under Wine against the stand-in
// Excel (tests/windows/excel_standin), registered in the prefix for the run. N ticked rows with
// B-character bodies; the time from the click to "Done.", the calls Excel received (Invoke and name
// look-ups, each a round trip between the processes) and those per 1,000 rows. For scale it then
// times K cells written one call each (Range, then Value2), as a cell-by-cell export would.
//
//   bench_excel [--rows N] [--body B] [--single K]      (run under Wine: see bench/README.md)
#include "ComDispatchWindows.h"
#include "ExcelStandIn.h"
#include "ListForm.h"
#include "MessageBoxes.h"
#include "Platform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <objbase.h>

#include <cstdio>

namespace {
QString Body(int row, int length) {
    static const QString words[] = {QStringLiteral("=total"),   QStringLiteral("invoice"),
                                    QStringLiteral("+1"),       QStringLiteral("00123"),
                                    QStringLiteral("1/2/2024"), QStringLiteral("regards")};
    QString body;
    for (int i = row; body.size() < length; ++i)
        body += words[i % 6] + (i % 9 ? u' ' : u'\n');
    return body.left(length);
}

// K cells written one call pair each into a new workbook of a second Excel: seconds per cell.
double SecondsPerCell(int cells) {
    using namespace Spreadsheet;
    CLSID clsid;
    IDispatch* raw = nullptr;
    if (FAILED(CLSIDFromProgID(L"Excel.Application", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&raw))))
        return -1;
    const Dispatch excel(raw);
    Member workbooks(L"Workbooks"), add(L"Add"), activeSheet(L"ActiveSheet"), range(L"Range"),
        value2(L"Value2");
    const Dispatch sheet = excel.object(workbooks).object(add).object(activeSheet);
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= cells; ++i) {
        const Variant address(QStringLiteral("A%1").arg(i));
        const Variant text(QStringLiteral("'cell %1").arg(i));
        sheet.object(range, {address.get()}).put(value2, *text.get());
    }
    return timer.nsecsElapsed() / 1e9 / cells;
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const char* name, int fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    const int rows = option("--rows", 10000), bodyLength = option("--body", 3000),
              single = option("--single", 1000);
    QStringList boxes;
    setMessageBoxHandler([&](const MessageBoxRequest& r) {
        boxes << r.text;
        return 1;
    });
    QTemporaryDir dir;
    ExcelStandIn excel(dir.path());
    if (!excel.registered()) {
        std::fprintf(stderr, "bench_excel: cannot register the stand-in Excel\n");
        return 2;
    }

    QList<Message> list;
    QList<QDateTime> dates;
    qsizetype cells = kTitles.size();
    for (int j = 1; j <= rows; ++j) {
        const QDateTime when(QDate(2024, 3, 14).addDays(j % 300), QTime(10, j % 60, j % 7));
        const QString n = QString::number(j);
        list << Message{GeneralDate(when),
                        QStringLiteral("Sender %1 <s%1@example.org>").arg(n),
                        QStringLiteral("Sender ") + n,
                        QStringLiteral("s%1@example.org").arg(n),
                        QStringLiteral("Report ") + n,
                        Body(j, bodyLength)};
        dates << when;
        cells += 5 + (bodyLength + 1021) / 1022;
    }
    auto form = MakeForm(list, dates);
    form->show();
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    form->PushButton7_Click();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const QJsonObject calls = excel.result().value(QStringLiteral("calls")).toObject();
    const int invokes = calls.value(QStringLiteral("invokes")).toInt();
    const int lookups = calls.value(QStringLiteral("nameLookups")).toInt();
    std::printf("Send To Excel into the stand-in Excel: %d rows, %d-character bodies, %lld cells\n", rows,
                bodyLength, static_cast<long long>(cells));
    std::printf("  %.2f s from the click to \"%s\"\n", seconds,
                qPrintable(boxes.join(QStringLiteral(" | "))));
    std::printf("  %d calls (%d Invoke, %d GetIDsOfNames): %.1f per 1,000 rows\n", invokes + lookups, invokes,
                lookups, (invokes + lookups) * 1000.0 / rows);
    if (single > 0) {
        excel.forget();
        const double perCell = SecondsPerCell(single);
        std::printf(
            "  one cell per call pair (Range, Value2), %d cells: %.2f ms per cell; %lld cells so: %.0f s\n",
            single, perCell * 1000, static_cast<long long>(cells), perCell * cells);
    }
    return boxes == QStringList{QStringLiteral("Done.")} ? 0 : 1;
}
