/*
 * Models a small part of Excel's object model over the shared state from TheState(): Application
 * leads to Workbooks, Workbook, Worksheet and Range. Every object a member returns is newly
 * allocated with one reference, which returnObject hands to the client. Books and sheets stay in
 * the state, while Workbook, Worksheet and Range objects keep raw pointers to them. A Range is a
 * sheet pointer plus a rectangle. Its Value and Value2 convert between VARIANTs, scalar or arrays,
 * and the sheet's cells map keyed by (row, column). NewApplication is the only entry point.
 */
#include "StandInObjects.h"

#include "StandInDispatch.h"
#include "StandInState.h"

#include <cmath>
#include <set>

namespace standin {

namespace {
// Asked of an argument to learn whether it is one of our own ranges (handed back by the client).
const IID IID_StandInRange = {0x06ea977f, 0xe988, 0x4749, {0xb5, 0x0b, 0x7c, 0xb6, 0x60, 0xf7, 0xe1, 0x16}};

// The most cells one call reads or writes cell by cell: more would be a runaway client.
constexpr long long kMaxCellsPerCall = 4 * 1024 * 1024;
// Marks array elements missing from a put. Every error cell also reads back as this code, whatever
// its text.
constexpr SCODE kNotAvailable = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 2042); // #N/A

// Null when no book is active, otherwise the book's sheet at its active index.
Sheet* ActiveSheetOrNull() {
    Book* book = TheState().activeBookOrNull();
    return book ? book->sheets[book->active].get() : nullptr;
}

// A rectangle on one sheet. columns_ marks a Columns collection, which changes AutoFit and Count.
class Range final : public Object {
public:
    Range(Sheet* sheet, Area area, bool columns = false) : sheet_(sheet), area_(area), columns_(columns) {}

    // The private IID hands out the Range itself, so AreaOf can read the area of a range the
    // client passes back. The AddRef means the asker must Release it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out && IsEqualIID(riid, IID_StandInRange)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(riid, out);
    }
    const Area& area() const { return area_; }

protected:
    // The enum order must match the table below, because a member's index is its position there
    // and its DISPID is that index plus one.
    enum { Value, Value2, NumberFormat, Columns, Cells, Item, AutoFit, Address, Row, Column, Count, Default };
    const wchar_t* className() const override { return L"Range"; }
    std::span<const Member> members() const override {
        static const Member table[] = {{L"Value", false},   {L"Value2", false},  {L"NumberFormat", false},
                                       {L"Columns", true},  {L"Cells", true},    {L"Item", true},
                                       {L"AutoFit", false}, {L"Address", false}, {L"Row", false},
                                       {L"Column", false},  {L"Count", false},   {L"_Default", false}};
        return table;
    }
    // DISPID 0 maps to _Default, so rng(2, 3) and rng = x both go through Default in call().
    int defaultMember() const override { return Default; }
    std::wstring where() const override { return L"(" + AreaName(area_) + L")"; }
    void call(int member, Call& c) override;

private:
    void put(const VARIANT& v, bool value2);
    void assign(int row, int column, const VARIANT& v, bool value2);
    VARIANT cellValue(int row, int column, bool value2) const;
    void get(Call& c, bool value2) const;
    void numberFormat(Call& c);

    Sheet* sheet_;
    Area area_;
    bool columns_; // a Columns collection: AutoFit fits these columns
};

// Cells(r, c) (or Item) counted from the area's top left; no arguments: the area itself.
IDispatch* CellsOf(Sheet* sheet, const Area& base, const Call& c) {
    // Counts from the area's top left. Example: base B2:D4 has a width of 3, so Cells(5) gives
    // column (4 % 3) + 1 = 2 and row 4 / 3 + 1 = 2. After shifting by the base this is row 3,
    // column 3, which is C3, the fifth cell reading row by row.
    c.needArgs(0, 2);
    if (!c.arg(0))
        return new Range(sheet, base);
    int row = c.intArg(0);
    int column = 1;
    if (const VARIANT* v = c.arg(1)) {
        // A text second argument, as in Cells(1, "E"), is taken as a column name through
        // ColumnNumber.
        column = V_VT(v) == VT_BSTR ? ColumnNumber(c.textArg(1)) : c.intArg(1);
    } else { // Cells(n): the n-th cell, row by row
        const int width = base.right - base.left + 1;
        column = (row - 1) % width + 1;
        row = (row - 1) / width + 1;
    }
    row += base.top - 1;
    column += base.left - 1;
    // Only the sheet's limits are checked, not the base area's. Cells(10, 1) on a small range
    // therefore reaches below it, as in Excel.
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
        ExcelError(L"Cells(" + std::to_wstring(row) + L", " + std::to_wstring(column) +
                   L") lies outside the sheet");
    return new Range(sheet, Area{row, column, row, column});
}

// An argument is accepted as one of three things: an address string, one of our own Ranges, or any
// other dispatch object that can report its Address.
Area AreaOf(const VARIANT* v) {
    if (!v)
        ExcelError(L"Range needs a cell");
    if (V_VT(v) == VT_BSTR) {
        Area area;
        if (!ParseAddress(std::wstring(V_BSTR(v), SysStringLen(V_BSTR(v))), area))
            ExcelError(L"Method 'Range' of object '_Worksheet' failed");
        return area;
    }
    if (V_VT(v) != VT_DISPATCH || !V_DISPATCH(v))
        ExcelError(L"Range needs an address or a range");
    IDispatch* d = V_DISPATCH(v);
    Range* ours = nullptr;
    if (SUCCEEDED(d->QueryInterface(IID_StandInRange, reinterpret_cast<void**>(&ours)))) {
        const Area area = ours->area();
        // The QueryInterface above added a reference, so it is released once the area is copied.
        ours->Release();
        return area;
    }
    // Someone else's range object: ask it where it is.
    DISPID id;
    LPOLESTR name = const_cast<LPOLESTR>(L"Address");
    DISPPARAMS none{};
    VARIANT address;
    VariantInit(&address);
    Area area;
    // A foreign object is asked by name for its Address as a property get, and the text is parsed
    // into an area.
    if (FAILED(d->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id)) ||
        FAILED(d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &address, nullptr,
                         nullptr)) ||
        V_VT(&address) != VT_BSTR || !ParseAddress(V_BSTR(&address), area)) {
        // The variant is cleared before the throw because ExcelError never returns.
        VariantClear(&address);
        ExcelError(L"Range's argument is not a range");
    }
    VariantClear(&address);
    return area;
}

// Range("A1:C3"), Range("A1", "C3"), Range(Cells(1, 1), Cells(3, 3)): the rectangle around both.
IDispatch* RangeOf(Sheet* sheet, const Call& c) {
    c.needArgs(1, 2);
    // Example: Range("C3", "A1") takes the smallest top and left and the largest bottom and right,
    // giving A1:C3.
    Area area = AreaOf(c.arg(0));
    if (c.arg(1)) {
        const Area other = AreaOf(c.arg(1));
        area = {std::min(area.top, other.top), std::min(area.left, other.left),
                std::max(area.bottom, other.bottom), std::max(area.right, other.right)};
    }
    return new Range(sheet, area);
}

// Columns, Columns(2), Columns("B") or Columns("B:D"), counted from the area's left.
IDispatch* ColumnsOf(Sheet* sheet, const Area& base, const Call& c) {
    // The new columns count from the base's left edge, and the rows stay those of the base.
    // Example: base C1:E9 with Columns(2) gives left = 3 + 2 - 1 = 4, column D.
    c.needArgs(0, 1);
    Area area = base;
    if (const VARIANT* v = c.arg(0)) {
        int first = 0, last = 0;
        if (V_VT(v) == VT_BSTR) {
            const std::wstring text = c.textArg(0);
            Area letters;
            // Text is read as a column span only when it parses to an area covering rows 1 through
            // kMaxRows. Otherwise it is a single column name.
            if (ParseAddress(text, letters) && letters.top == 1 && letters.bottom == kMaxRows) {
                first = letters.left;
                last = letters.right;
            } else {
                first = last = ColumnNumber(text);
            }
        } else {
            first = last = c.intArg(0);
        }
        area.left = base.left + first - 1;
        area.right = base.left + last - 1;
        if (first < 1 || area.right > kMaxColumns)
            ExcelError(L"no such column");
    }
    // Even with no argument the result is flagged as columns, so Count and AutoFit treat it as a
    // column collection.
    return new Range(sheet, area, true);
}

void Range::call(int member, Call& c) {
    switch (member) {
    // With arguments, the default member acts as Cells. Without any, it falls through to Value, so
    // x = rng and rng = 5 read and write values.
    case Default:
        if (c.count() > 0)
            return c.returnObject(CellsOf(sheet_, area_, c));
        [[fallthrough]];
    case Value:
    case Value2:
        c.needArgs(0, 1); // Value(RangeValueDataType) takes an optional kind, which changes nothing here
        if (c.isPut())
            return put(c.value(), member == Value2);
        return get(c, member == Value2);
    case NumberFormat:
        return numberFormat(c);
    case Columns:
        return c.returnObject(ColumnsOf(sheet_, area_, c));
    case Cells:
    case Item:
        return c.returnObject(CellsOf(sheet_, area_, c));
    case AutoFit:
        c.needArgs(0, 0);
        // AutoFit is allowed only on a Columns collection or on an area of whole columns.
        if (!columns_ && !(area_.top == 1 && area_.bottom == kMaxRows))
            ExcelError(L"AutoFit method of Range class failed");
        return sheet_->AutoFit(area_);
    case Address:
        return c.returnText(AreaName(area_, true));
    case Row:
        return c.returnInt(area_.top);
    case Column:
        return c.returnInt(area_.left);
    case Count:
        // A Columns collection counts columns. Otherwise the cell count is capped at LONG_MAX so a
        // very large area's count fits the returned long.
        return c.returnInt(columns_ ? area_.right - area_.left + 1
                                    : long(std::min<long long>(area_.count(), LONG_MAX)));
    }
}

void Range::put(const VARIANT& v, bool value2) {
    // Test option: any assignment whose area contains the top-left cell of failCell fails, before
    // any cell is touched.
    const Options& options = TheState().options;
    Area refused;
    if (!options.failCell.empty() && ParseAddress(options.failCell, refused) &&
        area_.contains(refused.top, refused.left))
        ExcelError(L"Cell " + options.failCell + L" refuses the value");
    if (area_.count() > kMaxCellsPerCall)
        ExcelError(L"too many cells in one assignment");
    // A scalar goes to every cell of the area.
    if (!(V_VT(&v) & VT_ARRAY)) {
        for (int r = area_.top; r <= area_.bottom; ++r)
            for (int col = area_.left; col <= area_.right; ++col)
                assign(r, col, v, value2);
        return;
    }
    // Arrays passed by reference are followed to the SAFEARRAY itself.
    SAFEARRAY* array = V_VT(&v) & VT_BYREF ? *V_ARRAYREF(&v) : V_ARRAY(&v);
    VARTYPE type = VT_EMPTY;
    const UINT dims = array ? SafeArrayGetDim(array) : 0;
    // Only arrays of VARIANT elements with one or two dimensions are taken. Anything else is a
    // type mismatch, not an Excel error.
    if (!array || FAILED(SafeArrayGetVartype(array, &type)) || type != VT_VARIANT || dims < 1 || dims > 2)
        throw Failure{DISP_E_TYPEMISMATCH, L"an array of variants with one or two dimensions is taken"};
    // The first (leftmost) dimension is the row, as in VB's a(row, column); a one-dimensional array is
    // one row, given to every row of the range. Cells beyond the array get #N/A, as in Excel.
    LONG low[2] = {0, 0}, high[2] = {0, 0};
    // SafeArrayGetLBound and SafeArrayGetUBound number dimensions from 1, so dimension d is asked
    // for as d + 1.
    for (UINT d = 0; d < dims; ++d) {
        SafeArrayGetLBound(array, d + 1, &low[d]);
        SafeArrayGetUBound(array, d + 1, &high[d]);
    }
    VARIANT notAvailable;
    V_VT(&notAvailable) = VT_ERROR;
    V_ERROR(&notAvailable) = kNotAvailable;
    for (int r = area_.top; r <= area_.bottom; ++r) {
        for (int col = area_.left; col <= area_.right; ++col) {
            LONG at[2];
            bool inside;
            if (dims == 2) {
                // Example: a 2-D array with bounds 1..2 and 1..3 put on A1:D3. D1 maps to at[1] =
                // 1 + 3 = 4, which is past 3, and row 3 maps to at[0] = 3, which is past 2, so
                // both get #N/A. Elements beyond the range are ignored.
                at[0] = low[0] + (r - area_.top);
                at[1] = low[1] + (col - area_.left);
                inside = at[0] <= high[0] && at[1] <= high[1];
            } else {
                // A 1-D array is indexed by column only, so every row of the range receives the
                // same row of values.
                at[0] = low[0] + (col - area_.left);
                inside = at[0] <= high[0];
            }
            if (!inside) {
                assign(r, col, notAvailable, value2);
                continue;
            }
            VARIANT element;
            VariantInit(&element);
            // SafeArrayGetElement gives a copy, which is cleared after it is stored.
            if (FAILED(SafeArrayGetElement(array, at, &element)))
                ExcelError(L"cannot read the array");
            assign(r, col, element, value2);
            VariantClear(&element);
        }
    }
}

void Range::assign(int row, int column, const VARIANT& v, bool value2) {
    // The effective format, possibly inherited from the column, guides how text is read. The
    // cell's own format is saved so that clearing the cell keeps it.
    const std::wstring format = sheet_->FormatAt(row, column);
    // Indexing the map creates an entry for a cell that had none.
    Cell& cell = sheet_->cells[{row, column}];
    const std::wstring own = cell.format;
    const bool general = format == L"General";
    cell = Cell{};
    cell.format = own;
    switch (V_VT(&v)) {
    case VT_EMPTY:
    case VT_NULL:
        break;
    case VT_BSTR: {
        Typed t = Interpret(std::wstring(V_BSTR(&v), SysStringLen(V_BSTR(&v))), format);
        cell = t.cell;
        // In a General cell, a date found in the text gives the cell that date format. Otherwise
        // the cell keeps its own format.
        cell.format = general && !t.dateFormat.empty() ? t.dateFormat : own;
        break;
    }
    case VT_BOOL:
        cell.kind = Kind::Boolean;
        cell.number = V_BOOL(&v) != VARIANT_FALSE;
        break;
    case VT_ERROR:
        cell.kind = Kind::Error;
        // Only #N/A is preserved. Every other error code is stored as #VALUE!.
        cell.text = V_ERROR(&v) == kNotAvailable ? L"#N/A" : L"#VALUE!";
        break;
    case VT_DATE:
        cell.kind = Kind::Number;
        cell.number = V_DATE(&v);
        if (!value2 && general) // Value gives a date its format; Value2 takes the bare day number
            cell.format = cell.number == std::floor(cell.number) ? L"m/d/yyyy" : L"m/d/yyyy h:mm";
        break;
    // Any other type, such as integers or currency, is converted to a double. Types that cannot be
    // converted are refused.
    default: {
        VARIANT n;
        if (!ChangeType(n, v, VT_R8))
            throw Failure{DISP_E_TYPEMISMATCH, L"a cell takes no such value"};
        cell.kind = Kind::Number;
        cell.number = V_R8(&n);
    }
    }
}

VARIANT Range::cellValue(int row, int column, bool value2) const {
    VARIANT v;
    VariantInit(&v);
    const auto found = sheet_->cells.find({row, column});
    // A cell never written reads back as VT_EMPTY.
    if (found == sheet_->cells.end())
        return v;
    const Cell& cell = found->second;
    switch (cell.kind) {
    case Kind::Empty:
        break;
    case Kind::Number:
        // Under Value, a number in a date-formatted cell comes back as VT_DATE. Value2 always
        // gives the bare double.
        if (!value2 && IsDateFormat(sheet_->FormatAt(row, column))) {
            V_VT(&v) = VT_DATE;
            V_DATE(&v) = cell.number;
        } else {
            V_VT(&v) = VT_R8;
            V_R8(&v) = cell.number;
        }
        break;
    case Kind::Boolean:
        V_VT(&v) = VT_BOOL;
        V_BOOL(&v) = cell.number ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case Kind::Error:
        V_VT(&v) = VT_ERROR;
        V_ERROR(&v) = kNotAvailable;
        break;
    default: // text, and a formula's text: the stand-in does not calculate
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocStringLen(cell.text.data(), UINT(cell.text.size()));
    }
    return v;
}

void Range::get(Call& c, bool value2) const {
    // A single cell is returned as a scalar. Any larger area becomes a 2-D array.
    if (area_.top == area_.bottom && area_.left == area_.right) {
        VARIANT v = cellValue(area_.top, area_.left, value2);
        return c.returnValue(v);
    }
    if (area_.count() > kMaxCellsPerCall)
        ExcelError(L"too many cells in one read");
    // The array is 1-based, with rows as the first dimension, matching the order put() reads. A
    // 2x3 area gives bounds (1..2, 1..3).
    SAFEARRAYBOUND bounds[2] = {{ULONG(area_.bottom - area_.top + 1), 1},
                                {ULONG(area_.right - area_.left + 1), 1}};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    if (!array)
        throw Failure{E_OUTOFMEMORY, L"out of memory"};
    for (int r = area_.top; r <= area_.bottom; ++r) {
        for (int col = area_.left; col <= area_.right; ++col) {
            LONG at[2] = {r - area_.top + 1, col - area_.left + 1};
            VARIANT v = cellValue(r, col, value2);
            // SafeArrayPutElement stores a copy, so the local variant is cleared afterwards.
            SafeArrayPutElement(array, at, &v);
            VariantClear(&v);
        }
    }
    VARIANT result;
    V_VT(&result) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&result) = array;
    c.returnValue(result);
}

void Range::numberFormat(Call& c) {
    c.needArgs(0, 0);
    const bool wholeColumns = area_.top == 1 && area_.bottom == kMaxRows;
    if (c.isPut()) {
        // A put on whole columns skips the size cap. Any other area larger than the cap fails.
        if (!wholeColumns && area_.count() > kMaxCellsPerCall)
            ExcelError(L"too many cells");
        return sheet_->SetFormat(area_, AsText(c.value()));
    }
    if (area_.count() > kMaxCellsPerCall)
        ExcelError(L"too many cells");
    std::set<std::wstring> formats;
    // Scanning stops after the first row that brings a second distinct format. A row is always
    // scanned to its end, because only the outer loop checks the set's size.
    for (int r = area_.top; r <= area_.bottom && formats.size() < 2; ++r)
        for (int col = area_.left; col <= area_.right; ++col)
            formats.insert(sheet_->FormatAt(r, col));
    if (formats.size() == 1)
        return c.returnText(*formats.begin());
    VARIANT mixed; // Excel answers Null when the cells differ
    VariantInit(&mixed);
    V_VT(&mixed) = VT_NULL;
    c.returnValue(mixed);
}

// Turns a missing active sheet into an Excel error for members that need one.
Sheet* NeedSheet(Sheet* sheet) {
    if (!sheet)
        ExcelError(L"there is no active sheet");
    return sheet;
}

// Cells and Columns asked of a Worksheet or the Application count from A1 of the whole sheet.
const Area kWholeSheet{1, 1, kMaxRows, kMaxColumns};

class Worksheet final : public Object {
public:
    explicit Worksheet(Sheet* sheet) : sheet_(sheet) {}

protected:
    enum { Cells, Range, Columns, Name };
    const wchar_t* className() const override { return L"Worksheet"; }
    std::span<const Member> members() const override {
        static const Member table[] = {
            {L"Cells", true}, {L"Range", true}, {L"Columns", true}, {L"Name", false}};
        return table;
    }
    void call(int member, Call& c) override {
        switch (member) {
        case Cells:
            return c.returnObject(CellsOf(sheet_, kWholeSheet, c));
        case Range:
            return c.returnObject(RangeOf(sheet_, c));
        case Columns:
            return c.returnObject(ColumnsOf(sheet_, kWholeSheet, c));
        case Name:
            if (c.isPut())
                sheet_->name = AsText(c.value());
            else
                c.returnText(sheet_->name);
        }
    }

private:
    Sheet* sheet_;
};

class Workbook final : public Object {
public:
    explicit Workbook(Book* book) : book_(book) {}

protected:
    enum { ActiveSheet, Name };
    const wchar_t* className() const override { return L"Workbook"; }
    std::span<const Member> members() const override {
        static const Member table[] = {{L"ActiveSheet", true}, {L"Name", false}};
        return table;
    }
    void call(int member, Call& c) override {
        // Both members take no arguments. ActiveSheet follows the book's active index at the time
        // of the call.
        c.needArgs(0, 0);
        if (member == ActiveSheet)
            return c.returnObject(new Worksheet(book_->sheets[book_->active].get()));
        c.returnText(book_->name);
    }

private:
    Book* book_;
};

class Workbooks final : public Object {
protected:
    enum { Add, Count, Item };
    const wchar_t* className() const override { return L"Workbooks"; }
    std::span<const Member> members() const override {
        static const Member table[] = {{L"Add", true}, {L"Count", false}, {L"Item", true}};
        return table;
    }
    // Item is the default, so Workbooks(1) works.
    int defaultMember() const override { return Item; }
    void call(int member, Call& c) override {
        State& state = TheState();
        switch (member) {
        case Add: {
            c.needArgs(0, 1); // an optional template, never used here
            auto book = std::make_unique<Book>();
            // The name comes from the number of books before this one. With two books already
            // open, the new one is "Book3".
            book->name = L"Book" + std::to_wstring(state.books.size() + 1);
            book->sheets.push_back(std::make_unique<Sheet>());
            book->sheets.back()->name = L"Sheet1";
            state.books.push_back(std::move(book));
            // A newly added book becomes the active one.
            state.activeBook = state.books.size() - 1;
            return c.returnObject(new Workbook(state.books.back().get()));
        }
        case Count:
            return c.returnInt(long(state.books.size()));
        case Item: {
            c.needArgs(1, 1);
            const int i = c.intArg(0);
            // Indexes are 1-based, as in Excel. A bad index fails with DISP_E_BADINDEX rather than
            // an Excel error.
            if (i < 1 || size_t(i) > state.books.size())
                throw Failure{DISP_E_BADINDEX, L"no such workbook"};
            return c.returnObject(new Workbook(state.books[size_t(i) - 1].get()));
        }
        }
    }
};

class Application final : public Object {
protected:
    enum { Workbooks, ActiveWorkbook, ActiveSheet, Cells, Range, Columns, Visible, UserControl, Quit, Name };
    const wchar_t* className() const override { return L"Application"; }
    std::span<const Member> members() const override {
        static const Member table[] = {
            {L"Workbooks", true}, {L"ActiveWorkbook", true}, {L"ActiveSheet", true}, {L"Cells", true},
            {L"Range", true},     {L"Columns", true},        {L"Visible", false},    {L"UserControl", false},
            {L"Quit", false},     {L"Name", false}};
        return table;
    }
    // Calling the Application itself as a value reads its Name.
    int defaultMember() const override { return Name; }
    void call(int member, Call& c) override {
        State& state = TheState();
        switch (member) {
        case Workbooks:
            // The enum member Workbooks hides the class name in this scope, so the elaborated
            // "class Workbooks" is needed to name the type.
            return c.returnObject(new class Workbooks());
        case ActiveWorkbook:
            if (Book* book = state.activeBookOrNull())
                return c.returnObject(new Workbook(book));
            // With no active book, the client receives VT_DISPATCH holding null instead of an
            // error.
            return c.returnObject(nullptr);
        case ActiveSheet:
            if (Sheet* sheet = ActiveSheetOrNull())
                return c.returnObject(new Worksheet(sheet));
            return c.returnObject(nullptr);
        case Cells:
            return c.returnObject(CellsOf(NeedSheet(ActiveSheetOrNull()), kWholeSheet, c));
        case Range:
            return c.returnObject(RangeOf(NeedSheet(ActiveSheetOrNull()), c));
        case Columns:
            return c.returnObject(ColumnsOf(NeedSheet(ActiveSheetOrNull()), kWholeSheet, c));
        case Visible:
        case UserControl: {
            // One reference serves both flags, so get and put share the same code.
            bool& flag = member == Visible ? state.visible : state.userControl;
            if (c.isPut())
                flag = AsBool(c.value());
            else
                c.returnBool(flag);
            return;
        }
        case Quit:
            // The quit flag is set before EndServer, so tests can see that Quit was called.
            state.quit = true;
            return EndServer();
        case Name:
            return c.returnText(L"Microsoft Excel");
        }
    }
};
} // namespace

// Returns the Application with its initial reference owned by the caller. Its destruction counts
// toward the live objects that end the server.
IDispatch* NewApplication() {
    return new Application();
}

} // namespace standin
