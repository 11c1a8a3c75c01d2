// Export benchmark: "Send To Excel" on N ticked rows with B-character bodies, side by side with
// libxlsxwriter alone writing the same cells (same constant-memory mode, strings prepared
// beforehand). Reports seconds and peak memory growth of each, measured in this process.
//
//   bench_export [--rows N] [--body B] [--runs R]
#include "DateNumberFormat.h"
#include "MessageBoxes.h"
#include "Platform.h"
#include "Form1.h"
#include "EmailCollection.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <ctime>
#include <malloc.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const QStringList kTitles = {"Received Date", "From", "From Name", "From Address", "Subject", "Body"};

// Resident and peak resident set size of this process, in bytes (Linux /proc).
long long StatusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size())) * 1024;
    return -1;
}

// Lowers the peak to the current size, so the next peak belongs to what runs next. Free heap
// pages go back to the system first, or a run could reuse them unseen.
bool ResetPeak() {
    // Hands free heap pages back to the system first, so pages that were freed earlier cannot be
    // reused by the next run without showing up as growth.
    malloc_trim(0);
    std::ofstream out("/proc/self/clear_refs");
    // On Linux, writing "5" to clear_refs sets the peak resident size (VmHWM) back to the current
    // resident size. The return value is false when the write fails, for example on a kernel
    // without this file.
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

// A deterministic text of about `length` characters: words and line breaks, varied per row.
QString MakeBody(int row, int length) {
    static const char* words[] = {"meeting", "invoice", "the",       "of", "please",   "attached", "regards",
                                  "report",  "and",     "quarterly", "to", "schedule", "thanks",   "review"};
    // Each row gets its own seed, so bodies differ between rows but are the same on every run.
    quint32 state = 2654435761u * static_cast<quint32>(row + 1);
    QString out;
    out.reserve(length);
    int lineLength = 0;
    while (out.size() < length) {
        state = state * 1664525u + 1013904223u;
        // Uses the higher bits of the linear congruential state, because the low bits of a
        // power-of-two generator repeat with short periods.
        const QString w = QString::fromLatin1(words[(state >> 16) % 14]);
        out += w;
        lineLength += static_cast<int>(w.size());
        // A line ends once its words, not counting the spaces, pass 70 characters.
        if (lineLength > 70) {
            out += QLatin1Char('\n');
            lineLength = 0;
        } else {
            out += QLatin1Char(' ');
        }
    }
    // The last word can overshoot the length, so the text is cut to exactly `length`. It may
    // therefore end in the middle of a word or with a space.
    out.truncate(length);
    return out;
}

struct RowText {
    QDateTime when;
    QString date, from, name, address, subject;
};

// The date as the list writes it, and the date it was written from (the export makes a date cell).
RowText MakeRow(int i) {
    const QString n = QString::number(i);
    // Every row falls on the same day. Only the minute (i % 60) and the second (i % 7) vary.
    const QDateTime when(QDate(2024, 3, 14), QTime(10, i % 60, i % 7));
    return {when,
            GeneralDate(when),
            QStringLiteral("Sender %1 <sender%1@example.org>").arg(n),
            QStringLiteral("Sender ") + n,
            QStringLiteral("sender%1@example.org").arg(n),
            QStringLiteral("Quarterly report number ") + n};
}

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Result {
    double seconds = 0;
    double cpuSeconds = 0;
    long long peakGrowth = 0; // bytes above the size before the run
    long long fileBytes = 0;
};

// The same cells the export writes, cut the same way, as UTF-8, ready for libxlsxwriter: the dates
// as date cells with the export's number format, where it has one.
struct PreparedCells {
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> rows;
    std::string dateFormat;
    std::vector<lxw_datetime> dates;
};

// Reads the records from the 1-based EmailCollection, so main must fill it before this is called.
// The dates are rebuilt from MakeRow rather than parsed from the record text.
PreparedCells Prepare(int rows, const QString& dateFormat) {
    PreparedCells p;
    for (const QString& t : kTitles)
        p.titles.push_back(t.toStdString());
    p.dateFormat = dateFormat.toStdString();
    p.rows.reserve(rows);
    for (int j = 1; j <= rows; ++j) {
        const EmailRecord& rec = EmailCollection(j);
        std::vector<std::string> cells = {rec.s_ReceivedDate.toStdString(), rec.s_From.toStdString(),
                                          rec.s_FromName.toStdString(), rec.s_FromAddress.toStdString(),
                                          rec.s_Subject.toStdString()};
        QStringView body(rec.s_PlainText);
        // Bodies longer than 1023 UTF-16 units are cut into 1022-unit pieces, each its own cell. A
        // 2500-unit body becomes 1022 + 1022 + 456, or three cells. A body of exactly 1023 units
        // stays one cell.
        while (body.size() > 1023) {
            cells.push_back(body.left(1022).toUtf8().toStdString());
            body = body.mid(1022);
        }
        cells.push_back(body.toUtf8().toStdString());
        p.rows.push_back(std::move(cells));
        const QDateTime when = MakeRow(j).when;
        p.dates.push_back({when.date().year(), when.date().month(), when.date().day(), when.time().hour(),
                           when.time().minute(), double(when.time().second())});
    }
    return p;
}

Result RunLibraryAlone(const PreparedCells& cells, const QString& path) {
    // Resets the peak before taking the baseline, so the prepared cells count in `before` and not
    // as growth.
    ResetPeak();
    const long long before = StatusBytes("VmRSS");
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = CpuSeconds();
    lxw_workbook_options options{};
    // In libxlsxwriter's constant-memory mode, rows must be written in order. The loops below are
    // row-major, which keeps that order.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    std::vector<size_t> widest(cells.titles.size(), 0);
    // Tracks the longest UTF-8 string per column. It grows the vector because rows can have more
    // cells than there are titles, one for each body piece.
    auto note = [&](size_t col, const std::string& s) {
        if (col >= widest.size())
            widest.resize(col + 1, 0);
        widest[col] = std::max(widest[col], s.size());
    };
    for (size_t c = 0; c < cells.titles.size(); ++c) {
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), cells.titles[c].c_str(), nullptr);
        note(c, cells.titles[c]);
    }
    lxw_format* dateFormat = nullptr;
    if (!cells.dateFormat.empty()) {
        dateFormat = workbook_add_format(book);
        format_set_num_format(dateFormat, cells.dateFormat.c_str());
    }
    for (size_t r = 0; r < cells.rows.size(); ++r)
        for (size_t c = 0; c < cells.rows[r].size(); ++c) {
            const auto row = static_cast<lxw_row_t>(r + 1);
            // Column 0 becomes a date cell only when there is a number format. Its text length
            // still goes into the column width.
            if (c == 0 && dateFormat) {
                lxw_datetime when = cells.dates[r];
                worksheet_write_datetime(sheet, row, 0, &when, dateFormat);
            } else {
                worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c), cells.rows[r][c].c_str(),
                                       nullptr);
            }
            note(c, cells.rows[r][c]);
        }
    // Column width is the longest text plus one, capped at 255.
    for (size_t c = 0; c < widest.size(); ++c)
        worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             std::min(255.0, widest[c] + 1.0), nullptr);
    const lxw_error rc = workbook_close(book);
    Result res;
    res.seconds = timer.nsecsElapsed() / 1e9;
    res.cpuSeconds = CpuSeconds() - cpu0;
    res.peakGrowth = StatusBytes("VmHWM") - before;
    // The file size is -1 when closing fails. The file is removed so the next run starts without
    // it.
    res.fileBytes = rc == LXW_NO_ERROR ? QFileInfo(path).size() : -1;
    QFile::remove(path);
    return res;
}

Result RunExport(Form1& form, const QString& pathFile) {
    // The take.sh script writes the workbook's path into pathFile. Removing pathFile first means a
    // path left by the previous run cannot be mistaken for this one.
    QFile::remove(pathFile);
    ResetPeak();
    const long long before = StatusBytes("VmRSS");
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = CpuSeconds();
    form.PushButton7_Click();
    Result res;
    res.seconds = timer.nsecsElapsed() / 1e9;
    res.cpuSeconds = CpuSeconds() - cpu0;
    res.peakGrowth = StatusBytes("VmHWM") - before;
    QFile f(pathFile);
    if (f.open(QIODevice::ReadOnly)) {
        // pathFile holds the workbook's path, not the workbook. The size is read from that path,
        // and the workbook is deleted afterwards.
        const QString workbook = QString::fromLocal8Bit(f.readAll());
        res.fileBytes = QFileInfo(workbook).size();
        QFile::remove(workbook);
    } else {
        res.fileBytes = -1;
    }
    return res;
}

// Takes a copy and returns the upper middle for even sizes: {3,1,2,4} sorts to 1,2,3,4 and gives
// 3. Callers push one value per run, and runs is at least 1.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 10000, bodyLength = 8192, runs = 3;
    const QStringList args = app.arguments();
    // Options are read in pairs. An unknown option is skipped along with its value, and a final
    // option with no value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rows")
            rows = args[i + 1].toInt();
        else if (args[i] == "--body")
            bodyLength = args[i + 1].toInt();
        else if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
    }

    QStringList boxes;
    setMessageBoxHandler([&](const MessageBoxRequest& r) {
        boxes << r.text;
        return 1;
    });
    QTemporaryDir dir;
    const QString pathFile = dir.filePath("last-workbook");
    const QString script = dir.filePath("take.sh");
    {
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        // The script writes its first argument, with no newline, into last-workbook in its own
        // directory, which is pathFile.
        f.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/last-workbook\"\n");
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    // Names the script in BRACKENLOOM_OPEN_WITH. RunExport then reads the workbook's path from the
    // file the script leaves behind.
    qputenv("BRACKENLOOM_OPEN_WITH", script.toLocal8Bit());

    // The list and the records, as a fetch leaves them (the list's "Body" shares the record's text).
    Form1 form;
    // Columns are added in kTitles order, so sub-items 1 to 5 below line up with From through
    // Body.
    for (const QString& t : kTitles)
        form.ListView1->AddColumn(t);
    // Sizes the collection for `rows` records, which are then addressed from 1 to rows.
    EmailCollection.ReDim(rows);
    long long textBytes = 0;
    for (const QString& t : kTitles)
        textBytes += t.toUtf8().size();
    for (int j = 1; j <= rows; ++j) {
        const RowText t = MakeRow(j);
        EmailRecord& rec = EmailCollection(j);
        rec.s_ReceivedDate = t.date;
        rec.s_From = t.from;
        rec.s_FromName = t.name;
        rec.s_FromAddress = t.address;
        rec.s_Subject = t.subject;
        rec.s_PlainText = MakeBody(j, bodyLength);
        const int row = form.ListView1->AddRow(t.date, {}, false, t.when);
        form.ListView1->SetSubItem(row, 1, t.from);
        form.ListView1->SetSubItem(row, 2, t.name);
        form.ListView1->SetSubItem(row, 3, t.address);
        form.ListView1->SetSubItem(row, 4, t.subject);
        form.ListView1->SetSubItem(row, 5, rec.s_PlainText);
        form.ListView1->SetChecked(row, true);
        // Counts the UTF-8 size of every cell: the titles and six cells per row. This total is the
        // denominator of the memory target. With 10,000 rows of 8192-character ASCII bodies, it
        // comes to somewhat over 82 MB.
        for (const QString* s : std::initializer_list<const QString*>{&t.date, &t.from, &t.name, &t.address,
                                                                      &t.subject, &rec.s_PlainText})
            textBytes += s->toUtf8().size();
    }
    form.show();
    QCoreApplication::processEvents();
    // The reset comes after the list is built, so peak growth in the runs excludes the setup.
    // baseRss is printed only for scale.
    if (!ResetPeak())
        std::fprintf(stderr, "warning: cannot reset the peak memory mark; peaks include earlier work\n");
    const long long baseRss = StatusBytes("VmRSS");

    std::printf("export benchmark: %d ticked rows, %d-character bodies, %.1f MB of cell text (UTF-8)\n", rows,
                bodyLength, textBytes / 1e6);
    const GeneralDateFormats& f = GeneralDateFormat();
    // An empty format means the export writes the dates as text. Prepare then leaves them as text
    // too.
    const QString dateFormat = DateNumberFormat(f.locale, f.date, f.time);
    std::printf("dates (%s): %s\n", qPrintable(f.locale.name()),
                dateFormat.isEmpty() ? "text cells" : qPrintable("date cells, number format " + dateFormat));
    std::printf("%-4s %-22s %9s %12s %16s %9s\n", "run", "what", "seconds", "CPU seconds", "peak growth MB",
                "file MB");
    std::vector<double> oursT, libT, oursCpu, libCpu;
    long long oursPeak = 0, libPeak = 0;
    bool filesOk = true;
    auto print = [](int run, const char* what, const Result& r) {
        std::printf("%-4d %-22s %9.3f %12.3f %16.1f %9.1f\n", run, what, r.seconds, r.cpuSeconds,
                    r.peakGrowth / 1e6, r.fileBytes / 1e6);
    };
    for (int run = 1; run <= runs; ++run) {
        // Alternate which goes first, so neither always meets a warm or a cold disk cache.
        Result lib, ours;
        for (int turn = 0; turn < 2; ++turn) {
            // Odd runs time the library first and even runs the export first. Run 1 takes turn 0
            // for the library, and run 2 takes turn 0 for the export.
            if ((turn == 0) == (run % 2 == 1)) {
                // The cells are prepared outside RunLibraryAlone, so building the strings is not
                // timed.
                const PreparedCells cells = Prepare(rows, dateFormat);
                lib = RunLibraryAlone(cells, dir.filePath("alone.xlsx"));
            } else {
                boxes.clear();
                ours = RunExport(form, pathFile);
                // Messages are cleared before each export. A run succeeds only if its sole message
                // was "Done.".
                filesOk = filesOk && boxes == QStringList{"Done."};
            }
        }
        // Both runs must have left a workbook with a known, positive size.
        filesOk = filesOk && lib.fileBytes > 0 && ours.fileBytes > 0;
        print(run, "libxlsxwriter alone", lib);
        print(run, "Send To Excel", ours);
        libT.push_back(lib.seconds);
        oursT.push_back(ours.seconds);
        libCpu.push_back(lib.cpuSeconds);
        oursCpu.push_back(ours.cpuSeconds);
        // Peaks keep the largest value over all runs, while times use the median.
        libPeak = std::max(libPeak, lib.peakGrowth);
        oursPeak = std::max(oursPeak, ours.peakGrowth);
    }
    if (!filesOk) {
        std::printf("FAILED: a run produced no workbook or showed other messages: %s\n",
                    qPrintable(boxes.join(" | ")));
        return 2;
    }
    // Both targets must hold: the export's median time at most twice the library's, and its
    // largest peak growth under three times the cell text.
    const double ratio = Median(oursT) / Median(libT);
    const double cpuRatio = Median(oursCpu) / Median(libCpu);
    const double memRatio = static_cast<double>(oursPeak) / static_cast<double>(textBytes);
    std::printf(
        "median seconds: Send To Excel %.3f, libxlsxwriter alone %.3f, ratio %.2f (target <= 2.00): %s\n",
        Median(oursT), Median(libT), ratio, ratio <= 2.0 ? "met" : "MISSED");
    std::printf("median CPU seconds: Send To Excel %.3f, libxlsxwriter alone %.3f, ratio %.2f\n",
                Median(oursCpu), Median(libCpu), cpuRatio);
    std::printf("largest peak growth: Send To Excel %.1f MB = %.3f x the cell text (target < 3): %s; "
                "libxlsxwriter alone %.1f MB\n",
                oursPeak / 1e6, memRatio, memRatio < 3.0 ? "met" : "MISSED", libPeak / 1e6);
    std::printf("(process size before the runs, holding the list and the records: %.1f MB)\n", baseRss / 1e6);
    // The exit code is 0 when both targets are met and 1 when either is missed. Failed runs have
    // already returned 2 at the check above.
    return ratio <= 2.0 && memRatio < 3.0 ? 0 : 1;
}
