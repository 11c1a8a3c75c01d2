#pragma once
// IDispatch by hand: each class names its members in a table (the DISPID is the index + 1, 0 is the
// default member) and answers Invoke in Call(). Every Invoke and name look-up is counted and logged,
// as each is one call across the process boundary.
#include <windows.h>
#include <oleauto.h>

#include <span>
#include <string>

namespace standin {

// An error a member raises; Invoke turns it into its HRESULT (DISP_E_EXCEPTION with Excel's own code
// when code is an Excel error).
struct Failure {
    HRESULT code;
    std::wstring text;
};
// Excel's answer to a bad argument or a failed action: 0x800A03EC.
[[noreturn]] void ExcelError(const std::wstring& text);

// A value as another type (VariantChangeType, which wants a non-const source).
bool ChangeType(VARIANT& out, const VARIANT& in, VARTYPE type);
// A value as a boolean or a text; Excel's error when it cannot be one.
bool AsBool(const VARIANT& v);
std::wstring AsText(const VARIANT& v);

struct Member {
    const wchar_t* name;
    bool object; // gives an object: a put with arguments goes to that object's default member
};

// One Invoke's arguments, positional ones in the order the caller wrote them.
class Call {
public:
    Call(WORD flags, const DISPPARAMS* params, VARIANT* result)
        : flags_(flags), params_(params), result_(result) {}
    bool isPut() const { return flags_ & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF); }
    // Positional arguments, without a put's value.
    unsigned count() const;
    // Argument i (0-based) with references followed; nullptr when missing or left out.
    const VARIANT* arg(unsigned i) const;
    // The value a put assigns.
    const VARIANT& value() const;
    int intArg(unsigned i) const; // a whole number argument; Excel's error when it is none
    std::wstring textArg(unsigned i) const;
    void returnObject(IDispatch* object); // takes the reference
    void returnValue(VARIANT& value);     // takes the value, leaves value empty
    void returnText(const std::wstring& text);
    void returnBool(bool value);
    void returnInt(long value);
    void needArgs(unsigned least, unsigned most) const;

private:
    WORD flags_;
    const DISPPARAMS* params_;
    VARIANT* result_;
};

class Object : public IDispatch {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT* argError) override;

    // Invoke without counting it: the second half of a put through an object-giving member.
    HRESULT invokeInside(DISPID id, WORD flags, const DISPPARAMS* params, VARIANT* result, EXCEPINFO* info);

protected:
    virtual const wchar_t* className() const = 0;
    virtual std::span<const Member> members() const = 0;
    // The member index behind DISPID 0, or -1.
    virtual int defaultMember() const { return -1; }
    // What the call log shows after the class name, e.g. a range's address.
    virtual std::wstring where() const { return {}; }
    virtual void call(int member, Call& call) = 0;

private:
    LONG refs_ = 1;
};

// Live objects handed out; when the last goes, the server ends.
long LiveObjects();

} // namespace standin
