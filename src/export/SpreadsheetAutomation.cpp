#include "SpreadsheetAutomation.h"

#include "AppError.h"
#include "CellText.h"
#include "MessageBoxes.h"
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
[[noreturn]] void fail(const QString& description) {
    throw AppError(ErrorNumber::ObjectDefinedError, description);
}
} // namespace

struct SheetData {
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    QString path;
    int currentRow = 0;                     // the row being filled; rows above it are already on disk
    std::vector<int> widest;                // longest text per column (index = column - 1)
    std::string utf8;                       // reused for every cell
    std::map<QString, lxw_format*> formats; // number formats by code; the workbook owns them

    ~SheetData() {
        if (book)
            lxw_workbook_free(book);
    }
};

// The running application: its visibility and its workbooks. Dropping the last reference to it
// (application object, workbooks, sheets) ends it and gives the workbooks to the user.
class Server {
public:
    ~Server();
    bool visible = false;
    std::vector<std::unique_ptr<SheetData>> books;
};

Server::~Server() {
    for (auto& data : books) {
        if (!visible) {
            QFile::remove(data->path);
            continue;
        }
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
    if (row_ < d.currentRow)
        fail(QStringLiteral("Row %1 is already written; rows are filled from the top (now at row %2)")
                 .arg(row_)
                 .arg(d.currentRow));
}

void Range::written(int width) const {
    SheetData& d = *sheet_;
    d.currentRow = row_;
    if (static_cast<size_t>(column_) > d.widest.size())
        d.widest.resize(static_cast<size_t>(column_), 0);
    int& w = d.widest[static_cast<size_t>(column_ - 1)];
    w = std::max(w, width);
}

void Range::setValue(QStringView text) const {
    SheetData& d = *sheet_;
    check();
    if (text.size() > kMaxCellChars)
        fail(QStringLiteral("A cell holds at most %1 characters; this text has %2")
                 .arg(kMaxCellChars)
                 .arg(text.size()));

    d.utf8.clear();
    const int width = AppendCellUtf8(text, d.utf8);
    const lxw_error rc = worksheet_write_string(d.sheet, static_cast<lxw_row_t>(row_ - 1),
                                                static_cast<lxw_col_t>(column_ - 1), d.utf8.c_str(), nullptr);
    if (rc != LXW_NO_ERROR)
        fail(QStringLiteral("Cell (%1, %2): %3")
                 .arg(row_)
                 .arg(column_)
                 .arg(QString::fromUtf8(lxw_strerror(rc))));
    written(width);
}

void Range::setDate(QDate date, QTime time, const QString& numberFormat, QStringView shown) const {
    SheetData& d = *sheet_;
    check();
    if (!HoldsDate(date) || !time.isValid())
        fail(QStringLiteral("A date cell holds days from 1 March 1900 to 31 December 9999, not %1")
                 .arg(date.toString(Qt::ISODate)));
    // One format per code, shared by every cell that uses it.
    lxw_format*& format = d.formats[numberFormat];
    if (!format) {
        format = workbook_add_format(d.book);
        if (!format)
            fail(QStringLiteral("Cannot add the number format %1").arg(numberFormat));
        format_set_num_format(format, numberFormat.toUtf8().constData());
    }
    lxw_datetime when{date.year(), date.month(),  date.day(),
                      time.hour(), time.minute(), double(time.second())};
    // The file keeps 16 significant digits of the day number, which can fall short of the exact
    // second; a program that cuts the fraction (LibreOffice) would then show the second before. A
    // fifth of a millisecond more keeps every second whole and shows nowhere.
    constexpr double kAboveTheSecond = 2e-9; // of a day
    const double serial = lxw_datetime_to_excel_datetime(&when) + kAboveTheSecond;
    const lxw_error rc = worksheet_write_number(d.sheet, static_cast<lxw_row_t>(row_ - 1),
                                                static_cast<lxw_col_t>(column_ - 1), serial, format);
    if (rc != LXW_NO_ERROR)
        fail(QStringLiteral("Cell (%1, %2): %3")
                 .arg(row_)
                 .arg(column_)
                 .arg(QString::fromUtf8(lxw_strerror(rc))));
    d.utf8.clear();
    written(AppendCellUtf8(shown, d.utf8)); // the shown text's width, as a text cell counts it
}

void Columns::AutoFit() const {
    SheetData& d = *sheet_;
    for (size_t c = 0; c < d.widest.size(); ++c) {
        if (d.widest[c] == 0)
            continue; // nothing written: the column keeps the default width
        const double width = std::min(kMaxColumnWidth, d.widest[c] + 1.0);
        const auto col = static_cast<lxw_col_t>(c);
        const lxw_error rc = worksheet_set_column(d.sheet, col, col, width, nullptr);
        if (rc != LXW_NO_ERROR)
            fail(QStringLiteral("Column %1: %2").arg(c + 1).arg(QString::fromUtf8(lxw_strerror(rc))));
    }
}

std::shared_ptr<Workbook> WorkbookCollection::Add() {
    RemoveEarlierWorkbooks();
    const QString folder = HandOverFolder();
    QTemporaryFile reserved(folder + QStringLiteral("/brackenloom-XXXXXX.xlsx"));
    reserved.setAutoRemove(false);
    if (!reserved.open())
        fail(QStringLiteral("Cannot create a workbook file in %1: %2")
                 .arg(QDir::toNativeSeparators(folder), reserved.errorString()));
    auto data = std::make_unique<SheetData>();
    data->path = reserved.fileName();
    reserved.close();

    // Constant-memory mode: each finished row goes straight to a temporary file.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    data->book = workbook_new_opt(QFile::encodeName(data->path).constData(), &options);
    if (data->book)
        data->sheet = workbook_add_worksheet(data->book, nullptr);
    if (!data->sheet) {
        QFile::remove(data->path);
        fail(QStringLiteral("Cannot start a new workbook"));
    }
    SheetData* sheet = data.get();
    server_->books.push_back(std::move(data));
    return std::make_shared<Workbook>(server_, sheet);
}

Application::Application() : workbooks_(std::make_shared<Server>()) {}

void Application::setVisible(bool visible) {
    workbooks_.server()->visible = visible;
}
bool Application::Visible() const {
    return workbooks_.server()->visible;
}

namespace {
ObjectFactory& factory() {
    static ObjectFactory f;
    return f;
}
} // namespace

ObjectFactory setObjectFactory(ObjectFactory f) {
    ObjectFactory old = std::move(factory());
    factory() = std::move(f);
    return old;
}

std::shared_ptr<Application> CreateObject(const QString& progId) {
    if (factory())
        return factory()(progId);
    if (progId.compare(QStringLiteral("Excel.Application"), Qt::CaseInsensitive) != 0)
        throw AppError(ErrorNumber::CannotCreateObject,
                       QStringLiteral("Cannot create object \"%1\"").arg(progId));
    return std::make_shared<Application>();
}

} // namespace Spreadsheet
