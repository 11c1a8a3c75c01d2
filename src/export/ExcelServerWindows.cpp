// "Excel.Application" on Windows: Excel itself through late-bound automation where it is registered,
// else the xlsx writer and the hand-over.
//
// The calls, in order: CLSIDFromProgID and CoCreateInstance (a local server, IDispatch); then for the
// export Application.Workbooks, Workbooks.Add, Workbook.ActiveSheet, Application.Visible = True; per
// block of rows Worksheet.Range("A2:H257"), Range.Value2 = a two-dimensional array, and per run of
// date cells with one format Worksheet.Range("A2:A257"), Range.NumberFormat; Worksheet.Columns,
// Columns.AutoFit; at the end Application.UserControl = True, and every reference is released. The
// workbook is never saved or closed: it stays open and unsaved in the user's Excel.
//
// Texts travel with a leading apostrophe: Excel keeps the rest as text exactly (no formula, number or
// date is read from it) and shows it without the apostrophe, which it keeps as the cell's text mark,
// not in the value. This needs no call of its own, leaves every cell's number format General as in the
// xlsx workbook, and puts no text format on cells the export leaves empty.
#include "SpreadsheetBackend.h"

#include "AppError.h"
#include "CellBlocks.h"
#include "ComDispatchWindows.h"
#include "ErrorTrap.h"

#include <objbase.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace Spreadsheet {

namespace {
// The members the export calls.
struct Members {
    Member workbooks{L"Workbooks"}, add{L"Add"}, activeSheet{L"ActiveSheet"}, visible{L"Visible"},
        userControl{L"UserControl"}, range{L"Range"}, value2{L"Value2"}, numberFormat{L"NumberFormat"},
        columns{L"Columns"}, autoFit{L"AutoFit"};
};

QString ColumnLetters(int column) {
    QString letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.prepend(QChar(u'A' + (column - 1) % 26));
    return letters;
}

// "A2" for one cell, "A2:H257" for a block.
QString Address(int top, int left, int bottom, int right) {
    const QString first = ColumnLetters(left) + QString::number(top);
    if (top == bottom && left == right)
        return first;
    return first + u':' + ColumnLetters(right) + QString::number(bottom);
}

// What Value2 gets for a cell: a date's day number, or the text behind an apostrophe.
void SetCellValue(VARIANT& v, const PendingCell& cell) {
    if (cell.date) {
        V_VT(&v) = VT_R8;
        V_R8(&v) = cell.serial;
        return;
    }
    const QString text = QStringLiteral("'") + cell.text;
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), UINT(text.size()));
}

// While the user edits a cell, Excel turns calls away ("retry later"). Without a filter COM gives up at
// once, and every cell of the block would fail. This one retries for up to a minute; a call still
// turned away then fails, and the export stops with one report (ComDispatchWindows.cpp).
class RetryWhileBusy final : public IMessageFilter {
public:
    RetryWhileBusy() { CoRegisterMessageFilter(this, &previous_); }
    ~RetryWhileBusy() {
        IMessageFilter* ours = nullptr;
        CoRegisterMessageFilter(previous_, &ours);
        if (previous_)
            previous_->Release();
    }
    RetryWhileBusy(const RetryWhileBusy&) = delete;
    RetryWhileBusy& operator=(const RetryWhileBusy&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMessageFilter) ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; } // lives as long as the application object
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
        return SERVERCALL_ISHANDLED;
    }
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD elapsedMs, DWORD rejectType) override {
        constexpr DWORD kRetryForMs = 60000;
        constexpr DWORD kRetryAfterMs = 200;
        return rejectType == SERVERCALL_RETRYLATER && elapsedMs < kRetryForMs ? kRetryAfterMs : DWORD(-1);
    }
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }

private:
    IMessageFilter* previous_ = nullptr;
};

// Whether the program has ended, for every sheet of one application.
struct Connection {
    bool gone = false;
};

class ExcelSheet final : public SheetData, BlockSink {
public:
    ExcelSheet(Dispatch sheet, Members& members, Connection& connection)
        : sheet_(std::move(sheet)), m_(members), connection_(connection) {}

    void setText(int row, int column, QStringView text) override {
        guarded([&] { blocks_.add({row, column, false, text.toString()}); });
    }
    void setDate(int row, int column, double serial, const QString& numberFormat, QStringView) override {
        guarded([&] { blocks_.add({row, column, true, numberFormat, serial}); });
    }
    void autoFit() override {
        guarded([&] {
            blocks_.flush();
            if (!blocks_.gone())
                sheet_.object(m_.columns).call(m_.autoFit);
        });
    }
    void finish() {
        guarded([&] { blocks_.flush(); });
    }

private:
    template <class Step> void guarded(const Step& step) {
        if (connection_.gone)
            return;
        try {
            step();
        } catch (const ProgramGone&) {
            connection_.gone = true;
            throw;
        }
        if (blocks_.gone())
            connection_.gone = true;
    }

    Dispatch range(int top, int left, int bottom, int right) {
        const Variant address(Address(top, left, bottom, right));
        return sheet_.object(m_.range, {address.get()});
    }

    void writeBlock(const std::vector<PendingCell>& cells) override {
        const int top = cells.front().row;
        const int bottom = cells.back().row;
        int left = INT_MAX;
        int right = 0;
        for (const PendingCell& c : cells) {
            left = std::min(left, c.column);
            right = std::max(right, c.column);
        }
        SAFEARRAYBOUND bounds[2] = {{ULONG(bottom - top + 1), 1}, {ULONG(right - left + 1), 1}};
        SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
        if (!array)
            throw AppError(7, QStringLiteral("Out of memory"));
        const Variant values(array);
        SafeArrayLock(array);
        for (const PendingCell& c : cells) {
            LONG at[2] = {c.row - top + 1, c.column - left + 1}; // (row, column), as in Excel's arrays
            VARIANT* slot = nullptr;
            if (SUCCEEDED(SafeArrayPtrOfIndex(array, at, reinterpret_cast<void**>(&slot))))
                SetCellValue(*slot, c);
        }
        SafeArrayUnlock(array);
        range(top, left, bottom, right).put(m_.value2, *values.get());

        // Each run of date cells down a column with one format: one call.
        std::vector<const PendingCell*> dates;
        for (const PendingCell& c : cells)
            if (c.date)
                dates.push_back(&c);
        std::stable_sort(dates.begin(), dates.end(),
                         [](const PendingCell* a, const PendingCell* b) { return a->column < b->column; });
        for (size_t i = 0; i < dates.size();) {
            size_t end = i + 1;
            while (end < dates.size() && dates[end]->column == dates[i]->column &&
                   dates[end]->row == dates[end - 1]->row + 1 && dates[end]->text == dates[i]->text)
                ++end;
            const Variant format(dates[i]->text);
            range(dates[i]->row, dates[i]->column, dates[end - 1]->row, dates[i]->column)
                .put(m_.numberFormat, *format.get());
            i = end;
        }
    }

    void writeCell(const PendingCell& cell) override {
        const Dispatch target = range(cell.row, cell.column, cell.row, cell.column);
        if (cell.date) {
            const Variant format(cell.text);
            target.put(m_.numberFormat, *format.get());
        }
        Variant value;
        SetCellValue(*value.get(), cell);
        target.put(m_.value2, *value.get());
    }

    Dispatch sheet_;
    Members& m_;
    Connection& connection_;
    CellBlocks blocks_{*this};
};

class ExcelServer final : public Server {
    // Runs a call; when it finds Excel gone, nothing more is sent to it.
    template <class Step> auto guarded(const Step& step) {
        try {
            return step();
        } catch (const ProgramGone&) {
            connection_.gone = true;
            throw;
        }
    }

public:
    explicit ExcelServer(Dispatch application) : app_(std::move(application)) {}
    ~ExcelServer() override;

    SheetData* addWorkbook() override {
        if (connection_.gone)
            throw ProgramGone(QStringLiteral("The remote server machine does not exist or is unavailable"));
        const Dispatch sheet =
            guarded([&] { return app_.object(m_.workbooks).object(m_.add).object(m_.activeSheet); });
        sheets_.push_back(std::make_unique<ExcelSheet>(sheet, m_, connection_));
        return sheets_.back().get();
    }
    void setVisible(bool visible) override {
        if (connection_.gone)
            return;
        guarded([&] {
            app_.put(m_.visible, *Variant(visible).get());
            return 0;
        });
        visible_ = visible;
    }
    bool visible() const override { return visible_; }
    bool isProgram() const override { return true; }

private:
    RetryWhileBusy retry_; // before app_: registered while a reference to Excel is held
    Dispatch app_;
    Members m_;
    Connection connection_;
    bool visible_ = false;
    std::vector<std::unique_ptr<ExcelSheet>> sheets_;
};

ExcelServer::~ExcelServer() {
    // The program lets go: what waits is written, and a visible Excel is left in the user's hands, so
    // that it stays open when the last reference goes. An invisible one quits by itself.
    try {
        for (auto& sheet : sheets_)
            sheet->finish();
        if (visible_ && !connection_.gone)
            app_.put(m_.userControl, *Variant(true).get());
    } catch (const AppError& error) {
        int label = 0;
        if (ErrorTrap* trap = ErrorTrap::Running(&label))
            trap->report(label, error.description());
    }
}
} // namespace

std::shared_ptr<Server> NewExcelServer() {
    // Qt's Windows platform plug-in has made the window's thread a single-threaded apartment already
    // (S_FALSE); without it this makes one.
    static const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)apartment;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"Excel.Application", &clsid)))
        return NewWorkbookWriter();
    IDispatch* application = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&application))) ||
        !application)
        return NewWorkbookWriter();
    return std::make_shared<ExcelServer>(Dispatch(application));
}

} // namespace Spreadsheet
