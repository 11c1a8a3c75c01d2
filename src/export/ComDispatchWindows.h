#pragma once
// Late-bound automation: an IDispatch reference whose members are called by name. Failures become
// AppError with the server's own number and text (Excel's 0x800A03EC is error 1004); a call that
// finds the server ended or unreachable throws ProgramGone through ThrowProgramGone (CellBlocks.h).
#include <QString>

#include <windows.h>
#include <oleauto.h>

#include <initializer_list>

namespace Spreadsheet {

// A VARIANT that clears itself.
class Variant {
public:
    Variant() { VariantInit(&v_); }
    explicit Variant(const QString& text);
    explicit Variant(double number);
    explicit Variant(bool value);
    explicit Variant(SAFEARRAY* array); // takes the array
    ~Variant() { VariantClear(&v_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT* get() { return &v_; }
    const VARIANT* get() const { return &v_; }

private:
    VARIANT v_;
};

// A member name with its DISPID, looked up on first use. Excel's DISPIDs come from its type library,
// the same for every object of a class: one Member serves every object it is used with.
struct Member {
    explicit Member(const wchar_t* n) : name(n) {}
    const wchar_t* name;
    DISPID id = DISPID_UNKNOWN;
};

class Dispatch {
public:
    Dispatch() = default;
    explicit Dispatch(IDispatch* object) : p_(object) {} // takes the reference
    Dispatch(const Dispatch& other);
    Dispatch& operator=(Dispatch other);
    ~Dispatch();
    explicit operator bool() const { return p_ != nullptr; }
    void reset();

    // The object a property or method gives (Workbooks, Add, Range("A1:C3"), ...).
    Dispatch object(Member& member, std::initializer_list<const VARIANT*> args = {}) const;
    void put(Member& member, const VARIANT& value) const;
    void call(Member& member) const;

private:
    void invoke(Member& member, WORD flags, std::initializer_list<const VARIANT*> args,
                const VARIANT* putValue, VARIANT* result) const;
    IDispatch* p_ = nullptr;
};

// The description Windows has for an HRESULT, or "Automation error".
QString DescribeHresult(HRESULT hr);

} // namespace Spreadsheet
