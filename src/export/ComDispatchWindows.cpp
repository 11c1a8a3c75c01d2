#include "ComDispatchWindows.h"

#include "AppError.h"
#include "CellBlocks.h"

#include <iterator>
#include <vector>

namespace Spreadsheet {

namespace {
// English (United States): Excel reads number formats and texts in the language of the call, and
// English is the one every Excel has (the export's number formats are the file format's, in English).
const LCID kEnglish = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);

// The server's process ended, or the connection to it broke.
bool IsGone(HRESULT hr) {
    switch (static_cast<unsigned long>(hr)) {
    case 0x80010108: // RPC_E_DISCONNECTED
    case 0x80010007: // RPC_E_SERVER_DIED
    case 0x80010012: // RPC_E_SERVER_DIED_DNE
    case 0x80010006: // RPC_E_CONNECTION_TERMINATED
    case 0x800401FD: // CO_E_OBJNOTCONNECTED
    case 0x80004008: // CO_E_SERVER_STOPPING
    case 0x800706BA: // RPC_S_SERVER_UNAVAILABLE
    case 0x800706BE: // RPC_S_CALL_FAILED
    case 0x800706BF: // RPC_S_CALL_FAILED_DNE
        return true;
    default:
        return false;
    }
}

QString FromBstr(BSTR text) {
    return text ? QString::fromWCharArray(text, int(SysStringLen(text))) : QString();
}

[[noreturn]] void Fail(HRESULT hr, EXCEPINFO& info) {
    HRESULT code = hr;
    QString description;
    if (hr == DISP_E_EXCEPTION) {
        if (info.pfnDeferredFillIn)
            info.pfnDeferredFillIn(&info);
        if (info.scode)
            code = info.scode;
        description = FromBstr(info.bstrDescription);
    }
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    if (code == RPC_E_CALL_REJECTED) // still turned away after the message filter's minute of retries
        ThrowProgramGone(QStringLiteral("Excel is busy and takes no more cells (is a cell being edited?)"));
    if (IsGone(code))
        ThrowProgramGone(QStringLiteral("The remote server machine does not exist or is unavailable"));
    if (description.isEmpty())
        description = DescribeHresult(code);
    // As Visual Basic numbers them: Excel's own errors (0x800A03EC) by their code (1004).
    const long number = HRESULT_FACILITY(code) == FACILITY_CONTROL ? HRESULT_CODE(code) : long(code);
    throw AppError(number, description, QStringLiteral("Excel"));
}
} // namespace

QString DescribeHresult(HRESULT hr) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, DWORD(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString description = length ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    LocalFree(text);
    return description.isEmpty() ? QStringLiteral("Automation error") : description;
}

Variant::Variant(const QString& text) {
    V_VT(&v_) = VT_BSTR;
    V_BSTR(&v_) = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), UINT(text.size()));
}

Variant::Variant(double number) {
    V_VT(&v_) = VT_R8;
    V_R8(&v_) = number;
}

Variant::Variant(bool value) {
    V_VT(&v_) = VT_BOOL;
    V_BOOL(&v_) = value ? VARIANT_TRUE : VARIANT_FALSE;
}

Variant::Variant(SAFEARRAY* array) {
    V_VT(&v_) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&v_) = array;
}

Dispatch::Dispatch(const Dispatch& other) : p_(other.p_) {
    if (p_)
        p_->AddRef();
}

Dispatch& Dispatch::operator=(Dispatch other) {
    std::swap(p_, other.p_);
    return *this;
}

Dispatch::~Dispatch() {
    reset();
}

void Dispatch::reset() {
    if (p_)
        p_->Release();
    p_ = nullptr;
}

Dispatch Dispatch::object(Member& member, std::initializer_list<const VARIANT*> args) const {
    Variant result;
    invoke(member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, nullptr, result.get());
    if (V_VT(result.get()) != VT_DISPATCH || !V_DISPATCH(result.get()))
        throw AppError(ErrorNumber::ObjectRequired,
                       QStringLiteral("Object required: ") + QString::fromWCharArray(member.name));
    IDispatch* object = V_DISPATCH(result.get());
    object->AddRef();
    return Dispatch(object);
}

void Dispatch::put(Member& member, const VARIANT& value) const {
    invoke(member, DISPATCH_PROPERTYPUT, {}, &value, nullptr);
}

void Dispatch::call(Member& member) const {
    Variant ignored;
    invoke(member, DISPATCH_METHOD, {}, nullptr, ignored.get());
}

void Dispatch::invoke(Member& member, WORD flags, std::initializer_list<const VARIANT*> args,
                      const VARIANT* putValue, VARIANT* result) const {
    if (!p_)
        throw AppError(ErrorNumber::ObjectNotSet,
                       QStringLiteral("Object variable or With block variable not set"));
    EXCEPINFO info{};
    if (member.id == DISPID_UNKNOWN) {
        LPOLESTR name = const_cast<LPOLESTR>(member.name);
        DISPID id = DISPID_UNKNOWN;
        const HRESULT hr = p_->GetIDsOfNames(IID_NULL, &name, 1, kEnglish, &id);
        if (FAILED(hr))
            Fail(hr, info);
        member.id = id;
    }
    // DISPPARAMS lists the arguments last to first, and a put's value first of all, named as such.
    // The copies are shallow: Invoke only reads its arguments.
    std::vector<VARIANT> list;
    if (putValue)
        list.push_back(*putValue);
    for (auto it = std::rbegin(args); it != std::rend(args); ++it)
        list.push_back(**it);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{list.data(), putValue ? &named : nullptr, UINT(list.size()), putValue ? 1u : 0u};
    UINT argError = 0;
    const HRESULT hr = p_->Invoke(member.id, IID_NULL, kEnglish, flags, &params, result, &info, &argError);
    if (FAILED(hr))
        Fail(hr, info);
}

} // namespace Spreadsheet
