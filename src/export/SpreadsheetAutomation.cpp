/*
 * Builds the automation objects the export uses on top of a backend Server: CreateObject returns
 * an Application around a server, WorkbookCollection::Add asks that server for a SheetData, and
 * Range checks each cell against the sheet's limits and top-down row order before passing it to
 * that SheetData. The xlsx writer backend keeps each workbook as a libxlsxwriter file in
 * constant-memory mode and records the widest text per column so that AutoFit can set widths. When
 * the server is destroyed, each file is either deleted (invisible application) or closed and
 * handed over. DateSerial and HoldsDate turn dates into day numbers and bound them.
 */
#include "SpreadsheetAutomation.h"

#include "AppError.h"
#include "CellText.h"
#include "MessageBoxes.h"
#include "SpreadsheetBackend.h"
#include "SpreadsheetHandOver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <map>
#include <vector>

namespace Spreadsheet {

namespace {
// Every failure of this file is reported as one AppError with ObjectDefinedError, so the caller's
// trap reports it like any other automation error.
[[noreturn]] void fail(const QString& description) {
    throw AppError(ErrorNumber::ObjectDefinedError, description);
}

// The xlsx writer: each workbook a file in constant-memory mode, handed over when the application ends.
struct XlsxSheet final : SheetData {
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    QString path;
    // Grows on demand in written(); a zero entry means nothing was written in that column.
    std::vector<int> widest;                // longest text per column (index = column - 1)
    std::string utf8;                       // reused for every cell
    // Keyed by the code string, so each distinct code gets exactly one format.
    std::map<QString, lxw_format*> formats; // number formats by code; the workbook owns them

    ~XlsxSheet() override {
        // Null after workbook_close, which freed it; an unclosed workbook of an invisible
        // application is freed here.
        if (book)
            lxw_workbook_free(book);
    }
    void setText(int row, int column, QStringView text) override;
    void setDate(int row, int column, double serial, const QString& numberFormat, QStringView shown) override;
    void autoFit() override;
    void written(int column, int width);
    void check(lxw_error rc, int row, int column) const;
};

class XlsxServer final : public Server {
public:
    ~XlsxServer() override;
    SheetData* addWorkbook() override;
    void setVisible(bool visible) override { visible_ = visible; }
    bool visible() const override { return visible_; }

private:
    bool visible_ = false;
    std::vector<std::unique_ptr<XlsxSheet>> books_;
};

XlsxServer::~XlsxServer() {
    for (auto& data : books_) {
        // Invisible means the user never saw the export, so the file is deleted without being
        // written.
        if (!visible_) {
            QFile::remove(data->path);
            continue;
        }
        // Writes the whole file; only a success is handed over.
        const lxw_error rc = workbook_close(data->book);
        data->book = nullptr; // workbook_close frees it
        if (rc != LXW_NO_ERROR) {
            QFile::remove(data->path);
            MsgBox(QStringLiteral("The workbook could not be written: ") +
                       QString::fromUtf8(lxw_strerror(rc)),
                   MsgStyle::Exclamation);
            continue;
        }
        HandOver(data->path);
    }
}

void XlsxSheet::check(lxw_error rc, int row, int column) const {
    if (rc != LXW_NO_ERROR)
        fail(QStringLiteral("Cell (%1, %2): %3")
                 .arg(row)
                 .arg(column)
                 .arg(QString::fromUtf8(lxw_strerror(rc))));
}

void XlsxSheet::written(int column, int width) {
    // Column 3 into a vector of size 1 grows it to size 3, then fills index 2.
    if (static_cast<size_t>(column) > widest.size())
        widest.resize(static_cast<size_t>(column), 0);
    int& w = widest[static_cast<size_t>(column - 1)];
    w = std::max(w, width);
}

void XlsxSheet::setText(int row, int column, QStringView text) {
    utf8.clear();
    // Rows and columns are one-based here and zero-based in libxlsxwriter, hence the minus one.
    const int width = AppendCellUtf8(text, utf8);
    check(worksheet_write_string(sheet, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(column - 1),
                                 utf8.c_str(), nullptr),
          row, column);
    written(column, width);
}

void XlsxSheet::setDate(int row, int column, double serial, const QString& numberFormat, QStringView shown) {
    // One format per code, shared by every cell that uses it.
    lxw_format*& format = formats[numberFormat];
    if (!format) {
        format = workbook_add_format(book);
        if (!format)
            fail(QStringLiteral("Cannot add the number format %1").arg(numberFormat));
        format_set_num_format(format, numberFormat.toUtf8().constData());
    }
    check(worksheet_write_number(sheet, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(column - 1),
                                 serial, format),
          row, column);
    utf8.clear();
    // The width of a date column counts the shown text, not the day number.
    written(column, AppendCellUtf8(shown, utf8)); // the shown text's width, as a text cell counts it
}

void XlsxSheet::autoFit() {
    for (size_t c = 0; c < widest.size(); ++c) {
        if (widest[c] == 0)
            continue; // nothing written: the column keeps the default width
        // A widest text of 10 gives width 11, capped at kMaxColumnWidth.
        const double width = std::min(kMaxColumnWidth, widest[c] + 1.0);
        const auto col = static_cast<lxw_col_t>(c);
        const lxw_error rc = worksheet_set_column(sheet, col, col, width, nullptr);
        if (rc != LXW_NO_ERROR)
            fail(QStringLiteral("Column %1: %2").arg(c + 1).arg(QString::fromUtf8(lxw_strerror(rc))));
    }
}

SheetData* XlsxServer::addWorkbook() {
    RemoveEarlierWorkbooks();
    const QString folder = HandOverFolder();
    // The reserved name guarantees a unique file that stays after this object ends; it is closed
    // before libxlsxwriter reopens the path.
    QTemporaryFile reserved(folder + QStringLiteral("/brackenloom-XXXXXX.xlsx"));
    reserved.setAutoRemove(false);
    if (!reserved.open())
        fail(QStringLiteral("Cannot create a workbook file in %1: %2")
                 .arg(QDir::toNativeSeparators(folder), reserved.errorString()));
    auto data = std::make_unique<XlsxSheet>();
    data->path = reserved.fileName();
    reserved.close();

    // Constant-memory mode: each finished row goes straight to a temporary file.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    data->book = workbook_new_opt(QFile::encodeName(data->path).constData(), &options);
    if (data->book)
        data->sheet = workbook_add_worksheet(data->book, nullptr);
    // A failed workbook_new_opt leaves sheet null too, so this one branch covers both failures.
    if (!data->sheet) {
        QFile::remove(data->path);
        fail(QStringLiteral("Cannot start a new workbook"));
    }
    books_.push_back(std::move(data));
    return books_.back().get();
}
} // namespace

std::shared_ptr<Server> NewWorkbookWriter() {
    return std::make_shared<XlsxServer>();
}

// Hours, minutes and whole seconds only; milliseconds of the time are dropped.
double DateSerial(QDate date, QTime time) {
    lxw_datetime when{date.year(), date.month(),  date.day(),
                      time.hour(), time.minute(), double(time.second())};
    // The file keeps 16 significant digits of the day number, which can fall short of the exact
    // second; a program that cuts the fraction (LibreOffice) would then show the second before. A
    // fifth of a millisecond more keeps every second whole and shows nowhere.
    constexpr double kAboveTheSecond = 2e-9; // of a day
    return lxw_datetime_to_excel_datetime(&when) + kAboveTheSecond;
}

bool HoldsDate(QDate date) {
    return date >= QDate(1900, 3, 1) && date <= QDate(9999, 12, 31);
}

void Range::check() const {
    const SheetData& d = *sheet_;
    if (row_ < 1 || row_ > kMaxRows || column_ < 1 || column_ > kMaxColumns)
        fail(QStringLiteral("Cell (%1, %2) lies outside the sheet (%3 rows, %4 columns)")
                 .arg(row_)
                 .arg(column_)
                 .arg(kMaxRows)
                 .arg(kMaxColumns));
    // Constant-memory mode has already written earlier rows, so a row may repeat the current one
    // but never go back: after row 5, row 4 fails and rows 5 and 6 pass.
    if (row_ < d.currentRow)
        fail(QStringLiteral("Row %1 is already written; rows are filled from the top (now at row %2)")
                 .arg(row_)
                 .arg(d.currentRow));
}

void Range::setValue(QStringView text) const {
    check();
    if (text.size() > kMaxCellChars)
        fail(QStringLiteral("A cell holds at most %1 characters; this text has %2")
                 .arg(kMaxCellChars)
                 .arg(text.size()));
    // An empty text writes nothing but still moves the current row.
    if (!text.isEmpty())
        sheet_->setText(row_, column_, text);
    sheet_->currentRow = row_;
}

void Range::setDate(QDate date, QTime time, const QString& numberFormat, QStringView shown) const {
    check();
    // An invalid time fails as well, though the message names only the date.
    if (!HoldsDate(date) || !time.isValid())
        fail(QStringLiteral("A date cell holds days from 1 March 1900 to 31 December 9999, not %1")
                 .arg(date.toString(Qt::ISODate)));
    sheet_->setDate(row_, column_, DateSerial(date, time), numberFormat, shown);
    sheet_->currentRow = row_;
}

void Columns::AutoFit() const {
    sheet_->autoFit();
}

std::shared_ptr<Workbook> WorkbookCollection::Add() {
    // The SheetData stays owned by the server; the Workbook holds the server to keep it alive.
    return std::make_shared<Workbook>(server_, server_->addWorkbook());
}

Application::Application(std::shared_ptr<Server> server) : workbooks_(std::move(server)) {}

void Application::setVisible(bool visible) {
    workbooks_.server()->setVisible(visible);
}
bool Application::Visible() const {
    return workbooks_.server()->visible();
}
bool Application::IsProgram() const {
    return workbooks_.server()->isProgram();
}

namespace {
ObjectFactory& factory() {
    static ObjectFactory f;
    return f;
}
} // namespace

ObjectFactory setObjectFactory(ObjectFactory f) {
    // Returns the previous factory so that a caller can put it back.
    ObjectFactory old = std::move(factory());
    factory() = std::move(f);
    return old;
}

std::shared_ptr<Application> CreateObject(const QString& progId) {
    // A set factory answers every program id, including unknown ones.
    if (factory())
        return factory()(progId);
    // The comparison ignores case; any other id fails as CannotCreateObject.
    if (progId.compare(QStringLiteral("Excel.Application"), Qt::CaseInsensitive) != 0)
        throw AppError(ErrorNumber::CannotCreateObject,
                       QStringLiteral("Cannot create object \"%1\"").arg(progId));
    return std::make_shared<Application>(NewExcelServer());
}

} // namespace Spreadsheet
