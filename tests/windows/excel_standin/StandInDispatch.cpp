#include "StandInDispatch.h"

#include "StandInState.h"

namespace standin {

namespace {
// Counts constructed and not yet destroyed Objects across every class; this is separate from each
// object's own reference count.
long g_live = 0;

constexpr HRESULT kExcelError = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 0x03EC); // 0x800A03EC

// Follows chains of VT_VARIANT|VT_BYREF, as when a VB variable is passed by reference, so callers
// always see the value itself.
const VARIANT* Deref(const VARIANT* v) {
    while (v && V_VT(v) == (VT_VARIANT | VT_BYREF))
        v = V_VARIANTREF(v);
    return v;
}
} // namespace

void ExcelError(const std::wstring& text) {
    throw Failure{kExcelError, text};
}

// The out variant is initialized first, so after a failed conversion it is empty and needs no
// clearing.
bool ChangeType(VARIANT& out, const VARIANT& in, VARTYPE type) {
    VariantInit(&out);
    return SUCCEEDED(VariantChangeType(&out, const_cast<VARIANT*>(&in), 0, type));
}

// A VT_BOOL holds nothing to free, so b is not cleared.
bool AsBool(const VARIANT& v) {
    VARIANT b;
    if (!ChangeType(b, v, VT_BOOL))
        ExcelError(L"not a boolean");
    return V_BOOL(&b) != VARIANT_FALSE;
}

// The BSTR is copied with its stored length, so embedded null characters survive; the converted
// copy is then freed.
std::wstring AsText(const VARIANT& v) {
    VARIANT s;
    if (!ChangeType(s, v, VT_BSTR))
        ExcelError(L"not a text");
    std::wstring text(V_BSTR(&s), SysStringLen(V_BSTR(&s)));
    VariantClear(&s);
    return text;
}

long LiveObjects() {
    return g_live;
}

// Named arguments are not positional. For a put such as rng.Cells(2, 5) = "x", cArgs is 3 and
// cNamedArgs is 1, so the count is 2.
unsigned Call::count() const {
    const unsigned named = params_->cNamedArgs;
    return params_->cArgs - named;
}

// rgvarg holds arguments in reverse order. For Cells(2, 5), rgvarg[1] is 2 and rgvarg[0] is 5, so
// arg(0) reads rgvarg[cArgs - 1 - 0]. An optional argument the caller skipped arrives as VT_ERROR
// with DISP_E_PARAMNOTFOUND and is reported as missing.
const VARIANT* Call::arg(unsigned i) const {
    if (i >= count())
        return nullptr;
    const VARIANT* v = Deref(&params_->rgvarg[params_->cArgs - 1 - i]);
    if (V_VT(v) == VT_ERROR && V_ERROR(v) == DISP_E_PARAMNOTFOUND)
        return nullptr;
    return v;
}

// A put's value is the single named argument at rgvarg[0], tagged DISPID_PROPERTYPUT. Any other
// shape means the value is absent.
const VARIANT& Call::value() const {
    if (!isPut() || params_->cNamedArgs != 1 || params_->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
        throw Failure{DISP_E_PARAMNOTOPTIONAL, L"a put without its value"};
    return *Deref(&params_->rgvarg[0]);
}

// A put may carry one named argument, its value. Every other named argument is refused, because
// members only read positions.
void Call::needArgs(unsigned least, unsigned most) const {
    if (count() < least || count() > most)
        throw Failure{DISP_E_BADPARAMCOUNT, L"wrong number of arguments"};
    if (params_->cNamedArgs > (isPut() ? 1u : 0u))
        throw Failure{DISP_E_NONAMEDARGS, L"named arguments are not taken"};
}

// VariantChangeType does the conversion, so text that reads as a whole number also passes. A
// missing argument and a failed conversion raise the same Excel error.
int Call::intArg(unsigned i) const {
    const VARIANT* v = arg(i);
    VARIANT n;
    if (!v || !ChangeType(n, *v, VT_I4))
        ExcelError(L"argument " + std::to_wstring(i + 1) + L" is not a whole number");
    return V_I4(&n);
}

std::wstring Call::textArg(unsigned i) const {
    const VARIANT* v = arg(i);
    if (!v)
        ExcelError(L"argument " + std::to_wstring(i + 1) + L" is missing");
    return AsText(*v);
}

// Takes over the caller's reference. When the client asked for no result, that reference is
// released at once so the object does not stay alive. A null object is returned as VT_DISPATCH
// holding null.
void Call::returnObject(IDispatch* object) {
    if (!result_) {
        if (object)
            object->Release();
        return;
    }
    V_VT(result_) = VT_DISPATCH;
    V_DISPATCH(result_) = object;
}

// A shallow copy moves ownership into the result. Re-initializing value afterwards keeps the
// caller's later VariantClear from freeing what the result now holds.
void Call::returnValue(VARIANT& value) {
    if (result_)
        *result_ = value;
    else
        VariantClear(&value);
    VariantInit(&value);
}

// Nothing is allocated when the client wants no result.
void Call::returnText(const std::wstring& text) {
    if (!result_)
        return;
    V_VT(result_) = VT_BSTR;
    V_BSTR(result_) = SysAllocStringLen(text.data(), UINT(text.size()));
}

void Call::returnBool(bool value) {
    if (!result_)
        return;
    V_VT(result_) = VT_BOOL;
    V_BOOL(result_) = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void Call::returnInt(long value) {
    if (!result_)
        return;
    V_VT(result_) = VT_I4;
    V_I4(result_) = value;
}

Object::Object() {
    ++g_live;
}

// When the last live object goes, EndServer is called. Releasing an unwanted returned object can
// therefore end the server too.
Object::~Object() {
    if (--g_live == 0)
        EndServer();
}

// Only IUnknown and IDispatch are served, both from the same pointer. Subclasses may add their own
// IIDs before falling back here.
HRESULT Object::QueryInterface(REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG Object::AddRef() {
    return ULONG(InterlockedIncrement(&refs_));
}

// The object deletes itself when the count reaches zero. refs_ starts at 1, so a new object begins
// owned by whoever created it.
ULONG Object::Release() {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0)
        delete this;
    return ULONG(left);
}

// A count of zero tells clients there is no type information, so they must look members up by
// name.
HRESULT Object::GetTypeInfoCount(UINT* count) {
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT Object::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

// Example: {"cells"} on a Range matches "Cells" at table index 4, ignoring case, and gets DISPID
// 5. Index + 1 keeps 0 free for DISPID_VALUE. If the name appears more than once, the last match
// wins.
HRESULT Object::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    ++TheState().nameLookups;
    HRESULT hr = S_OK;
    const auto table = members();
    for (UINT n = 0; n < count; ++n) {
        ids[n] = DISPID_UNKNOWN;
        // Names after the first are parameter names for named arguments. They all get
        // DISPID_UNKNOWN, and the call fails, while the member's own id is still filled in.
        if (n > 0) { // named arguments: none are known
            hr = DISP_E_UNKNOWNNAME;
            continue;
        }
        for (size_t i = 0; i < table.size(); ++i)
            if (_wcsicmp(names[0], table[i].name) == 0)
                ids[0] = DISPID(i + 1);
        if (ids[0] == DISPID_UNKNOWN) {
            // Unknown names are logged with the class prefix, e.g. "Range.Foo", for tests to
            // inspect.
            TheState().unknownNames.push_back(std::wstring(className()) + L"." + names[0]);
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

HRESULT Object::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* info, UINT* argError) {
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (!params)
        return E_INVALIDARG;
    if (argError)
        *argError = 0;
    const auto table = members();
    // DISPID 0 goes to the class's default member. A class without one returns -1, which the range
    // check rejects.
    const int member = id == DISPID_VALUE ? defaultMember() : int(id) - 1;
    if (member < 0 || member >= int(table.size()))
        return DISP_E_MEMBERNOTFOUND;
    // PROPERTYPUTREF counts as a put too, so Set-style assignments reach the same members.
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    const wchar_t* kind = put ? L"put" : (flags & DISPATCH_PROPERTYGET) ? L"get" : L"call";
    RecordInvoke(std::wstring(className()) + L"." + table[member].name, where(), kind);
    return invokeInside(id, flags, params, result, info);
}

HRESULT Object::invokeInside(DISPID id, WORD flags, const DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* info) {
    // The member is checked again because the inner put of an object-giving member enters here
    // directly, without Invoke.
    const int member = id == DISPID_VALUE ? defaultMember() : int(id) - 1;
    const auto table = members();
    if (member < 0 || member >= int(table.size()))
        return DISP_E_MEMBERNOTFOUND;
    // Starting from an empty result lets the return helpers overwrite it, and lets the catch clear
    // it on failure.
    if (result)
        VariantInit(result);
    Call c(flags, params, result);
    try {
        const std::wstring whole = std::wstring(className()) + L"." + table[member].name;
        // Test option: naming a member such as "Range.Value" makes every call to it fail with an
        // Excel error.
        if (TheState().options.failMember == whole)
            ExcelError(whole + L" failed");
        // Example: rng.Cells(2, 5) = "x". getArgs skips the named value at rgvarg[0] and keeps the
        // two positional arguments. Cells is called as a get and yields a Range. That Range then
        // gets a put to its default member, with the value as its one named argument.
        if (c.isPut() && table[member].object && c.count() > 0) {
            // obj.Cells(2, 5) = "x": the object the arguments name takes the value as its default.
            DISPPARAMS getArgs{params->rgvarg + params->cNamedArgs, nullptr,
                               params->cArgs - params->cNamedArgs, 0};
            VARIANT target;
            VariantInit(&target);
            Call get(DISPATCH_PROPERTYGET, &getArgs, &target);
            call(member, get);
            if (V_VT(&target) != VT_DISPATCH || !V_DISPATCH(&target))
                ExcelError(L"nothing to assign to");
            Object* object = static_cast<Object*>(V_DISPATCH(&target));
            DISPID putId = DISPID_PROPERTYPUT;
            DISPPARAMS putArgs{params->rgvarg, &putId, 1, 1};
            // The inner put is neither recorded nor counted as a separate Invoke, and it returns
            // no result.
            const HRESULT hr = object->invokeInside(DISPID_VALUE, flags, &putArgs, nullptr, info);
            // Drops the reference the get handed over.
            VariantClear(&target);
            return hr;
        }
        call(member, c);
        return S_OK;
    } catch (const Failure& f) {
        if (result)
            VariantClear(result);
        // Codes outside FACILITY_CONTROL, such as DISP_E_BADPARAMCOUNT, go back to the caller
        // unchanged. Only Excel errors become DISP_E_EXCEPTION with details.
        if (HRESULT_FACILITY(f.code) != FACILITY_CONTROL)
            return f.code;
        // EXCEPINFO is filled only when the caller supplied one. DISP_E_EXCEPTION is returned
        // either way.
        if (info) {
            *info = EXCEPINFO{};
            info->bstrSource = SysAllocString(L"Microsoft Excel");
            info->bstrDescription = SysAllocStringLen(f.text.data(), UINT(f.text.size()));
            info->scode = f.code;
        }
        return DISP_E_EXCEPTION;
    }
}

} // namespace standin
