// A stand-in for Excel's automation server, for tests: a local server (its own process, as Excel is)
// answering to "Excel.Application". It keeps what it is told and, when its last object is released
// (or on Quit), writes its workbooks and the calls it received as JSON.
//
//   excel-standin.exe /RegServer [--machine] --out FILE [--fail-cell E7] [--exit-after N]
//                     [--fail-member Workbooks.Add]
//       registers "Excel.Application" for the current user (HKCU\Software\Classes; --machine: HKLM),
//       with the options put on the server's command line
//   excel-standin.exe /UnregServer [--machine]
//   excel-standin.exe -Embedding ...   (COM starts it so)
#include "StandInDispatch.h"
#include "StandInObjects.h"
#include "StandInState.h"

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace standin {

namespace {
// {5f98eff9-eae9-4824-923f-b19f9e4e78f2}
const CLSID kClsid = {0x5f98eff9, 0xeae9, 0x4824, {0x92, 0x3f, 0xb1, 0x9f, 0x9e, 0x4e, 0x78, 0xf2}};
// The ProgID is written both as its own key and as the ProgID value under the CLSID key, so a
// client that asks for "Excel.Application" by name reaches this server.
const wchar_t kProgId[] = L"Excel.Application";

// EndServer posts WM_QUIT to this thread, so Serve sets it before any object can be handed out.
DWORD g_mainThread = 0;
// The net count of LockServer calls. EndServer ends the loop only while it is zero, unless Quit
// was called.
long g_locks = 0;
// Once set, the idle timer in Serve no longer ends the loop.
bool g_served = false; // an object was handed out
// This becomes the "ended" field of the result. Serve replaces "released" with "quit" when the
// state's quit flag is set, and WriteResult stores whatever reason it is given.
const char* g_ended = "released";

std::string Utf8(const std::wstring& text) {
    return JsonString(text);
}

// Builds the result document by concatenation: process id, how it ended, three application flags,
// each workbook's sheets (cells via SheetJson), then the call counters, unknown names, per-member
// counts and the log. Each list puts a comma before every item but the first.
std::string Json() {
    State& s = TheState();
    std::string out = "{\n\"pid\": " + std::to_string(GetCurrentProcessId()) + ",\n\"ended\": \"" + g_ended +
                      "\",\n\"visible\": " + (s.visible ? "true" : "false") +
                      ",\n\"userControl\": " + (s.userControl ? "true" : "false") +
                      ",\n\"quit\": " + (s.quit ? "true" : "false") + ",\n\"workbooks\": [";
    for (size_t b = 0; b < s.books.size(); ++b) {
        const Book& book = *s.books[b];
        out += std::string(b ? "," : "") + "\n{\"name\": " + Utf8(book.name) + ", \"sheets\": [";
        for (size_t i = 0; i < book.sheets.size(); ++i)
            out += std::string(i ? "," : "") + "\n{\"name\": " + Utf8(book.sheets[i]->name) + ",\n" +
                   SheetJson(*book.sheets[i]) + "}";
        out += "]}";
    }
    out += "],\n\"calls\": {\"invokes\": " + std::to_string(s.invokes) +
           ", \"nameLookups\": " + std::to_string(s.nameLookups) + ",\n\"unknownNames\": [";
    for (size_t i = 0; i < s.unknownNames.size(); ++i)
        out += (i ? ", " : "") + Utf8(s.unknownNames[i]);
    out += "],\n\"byMember\": {";
    bool first = true;
    for (const auto& [member, count] : s.byMember) {
        out += (first ? "\n" : ",\n") + Utf8(member) + ": " + std::to_string(count);
        first = false;
    }
    out += "},\n\"log\": [";
    for (size_t i = 0; i < s.log.size(); ++i)
        out += (i ? ",\n" : "\n") + Utf8(s.log[i]);
    return out + "]}\n}\n";
}

// The one class object handed to COM. It is a static inside Serve and is never deleted.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts returned are not real, and Release frees nothing.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; } // lives as long as the process
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // NewApplication returns one reference. QueryInterface adds the caller's reference and the
    // following Release drops the creator's, so on success the caller holds the only reference. On
    // a failed query, that Release drops the only reference taken here.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        IDispatch* app = NewApplication();
        // This is set before the query, so even a failed request disarms the idle timer.
        g_served = true;
        const HRESULT hr = app->QueryInterface(riid, out);
        app->Release();
        return hr;
    }
    // When the count falls to zero and no objects are alive, the server is asked to end.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        g_locks += lock ? 1 : -1;
        if (g_locks == 0 && LiveObjects() == 0)
            EndServer();
        return S_OK;
    }
};

// Holds the arguments after the program name. has compares whole arguments without regard to case,
// so "/regserver" also matches.
struct Args {
    std::vector<std::wstring> list;
    bool has(const wchar_t* flag) const {
        for (const auto& a : list)
            if (_wcsicmp(a.c_str(), flag) == 0)
                return true;
        return false;
    }
};

Args CommandLine() {
    Args args;
    int count = 0;
    // If CommandLineToArgvW fails, the list stays empty and WinMain returns 2.
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            args.list.emplace_back(argv[i]);
        LocalFree(argv);
    }
    return args;
}

// Each flag takes the argument after it. The loop stops one short of the end, so a flag given last
// is ignored. A repeated flag keeps its last value. Flags match case-sensitively. A non-numeric
// --exit-after becomes 0, which RecordInvoke treats as off.
Options ParseOptions(const Args& args) {
    Options o;
    for (size_t i = 0; i + 1 < args.list.size(); ++i) {
        const std::wstring& a = args.list[i];
        const std::wstring& next = args.list[i + 1];
        if (a == L"--out")
            o.out = next;
        else if (a == L"--fail-cell")
            o.failCell = next;
        else if (a == L"--exit-after")
            o.exitAfter = std::wcstol(next.c_str(), nullptr, 10);
        else if (a == L"--fail-member")
            o.failMember = next;
    }
    return o;
}

// Keeps a path with spaces as one argument on the registered command line.
std::wstring Quoted(const std::wstring& s) {
    return L"\"" + s + L"\"";
}

// Creates the key if it is missing and writes its default (unnamed) value as REG_SZ. The byte
// count includes the terminating null, so "abc" is written as 8 bytes.
bool SetValue(HKEY root, const std::wstring& key, const std::wstring& value) {
    HKEY k;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

std::wstring ClsidText() {
    wchar_t text[40];
    // The braced GUID text is 38 characters plus a null, which fits in 40.
    StringFromGUID2(kClsid, text, 40);
    return text;
}

// The registered command is the quoted executable path plus each "--" option with its quoted
// value. --machine is skipped because it takes no value, and an option with no value after it is
// dropped. COM appends -Embedding when it starts the server, so "--out r.json --exit-after 5"
// comes back to ParseOptions as "--out "r.json" --exit-after "5"".
int Register(HKEY root, const Args& args) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring command = Quoted(exe);
    for (size_t i = 0; i < args.list.size(); ++i) {
        const std::wstring& a = args.list[i];
        if (a.rfind(L"--", 0) == 0 && a != L"--machine" && i + 1 < args.list.size()) {
            command += L" " + a + L" " + Quoted(args.list[i + 1]);
            ++i;
        }
    }
    const std::wstring classes = L"Software\\Classes\\";
    const std::wstring clsidKey = classes + L"CLSID\\" + ClsidText();
    // The && chain stops at the first failed write and returns 1, leaving any keys already written
    // in place.
    const bool ok = SetValue(root, classes + kProgId, L"Excel.Application stand-in (tests)") &&
                    SetValue(root, classes + kProgId + L"\\CLSID", ClsidText()) &&
                    SetValue(root, clsidKey, L"Excel.Application stand-in (tests)") &&
                    SetValue(root, clsidKey + L"\\ProgID", kProgId) &&
                    SetValue(root, clsidKey + L"\\LocalServer32", command);
    return ok ? 0 : 1;
}

// Errors from deleting either tree are ignored, and the result is always 0.
int Unregister(HKEY root) {
    const std::wstring classes = L"Software\\Classes\\";
    RegDeleteTreeW(root, (classes + kProgId).c_str());
    RegDeleteTreeW(root, (classes + L"CLSID\\" + ClsidText()).c_str());
    return 0;
}

// Runs a single-threaded apartment with a message loop, which COM uses to deliver calls. When the
// loop ends, it revokes the class object and writes the result once, whether the loop ended by
// quit, by release or by idling.
int Serve() {
    g_mainThread = GetCurrentThreadId();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    static Factory factory;
    DWORD cookie = 0;
    // One process per CreateObject, as Excel does: a second client gets an Excel of its own.
    if (FAILED(CoRegisterClassObject(kClsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie))) {
        CoUninitialize();
        return 1;
    }
    // A server nobody connects to does not linger.
    SetTimer(nullptr, 0, 60 * 1000, nullptr);
    MSG msg;
    // The loop ends on the WM_QUIT that EndServer posts, or on the first thread timer (hwnd null)
    // after a minute if nothing was served. GetMessageW returning -1 also ends it.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && !g_served)
            break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    CoRevokeClassObject(cookie);
    // Quit overrides "released" as the reason.
    if (TheState().quit)
        g_ended = "quit";
    WriteResult(g_ended);
    CoUninitialize();
    return 0;
}
} // namespace

// The state is created on first use and shared by every object in the process.
State& TheState() {
    static State state;
    return state;
}

// Counts every call, counts per member and kind, and logs with `where` inserted before the
// member's first dot, so "Range.Value", "(A1)", "get" logs "Range(A1).Value get". The log stops
// growing at kLogLimit entries, but the counters go on.
void RecordInvoke(const std::wstring& member, const std::wstring& where, const wchar_t* kind) {
    State& s = TheState();
    ++s.invokes;
    ++s.byMember[member + L" " + kind];
    if (s.log.size() < State::kLogLimit) {
        const size_t dot = member.find(L'.');
        s.log.push_back(member.substr(0, dot) + where + member.substr(dot) + L" " + kind);
    }
    // The Nth call is counted and logged before the result is written and the process exits with
    // code 3, so the caller never gets a reply.
    if (s.options.exitAfter > 0 && s.invokes == s.options.exitAfter) {
        WriteResult("exit-after");
        TerminateProcess(GetCurrentProcess(), 3); // gone in the middle of a call, as a crashed Excel
    }
}

// With no output path, only the reason is stored. Otherwise the JSON goes to FILE.part and is then
// moved over FILE, so readers never see a half-written file. A short write leaves the .part file
// behind and FILE unchanged.
void WriteResult(const char* ended) {
    g_ended = ended;
    const std::wstring& out = TheState().options.out;
    if (out.empty())
        return;
    const std::string json = Json();
    const std::wstring temporary = out + L".part";
    HANDLE f = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    const BOOL ok = WriteFile(f, json.data(), DWORD(json.size()), &written, nullptr);
    CloseHandle(f);
    if (ok && written == json.size())
        MoveFileExW(temporary.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// A held lock keeps the server running, except after Quit.
void EndServer() {
    if (g_locks == 0 || TheState().quit)
        PostThreadMessageW(g_mainThread, WM_QUIT, 0, 0);
}

} // namespace standin

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    using namespace standin;
    const Args args = CommandLine();
    // --machine chooses the hive for both registration and unregistration.
    const HKEY root = args.has(L"--machine") ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (args.has(L"/RegServer") || args.has(L"-RegServer"))
        return Register(root, args);
    if (args.has(L"/UnregServer") || args.has(L"-UnregServer"))
        return Unregister(root);
    // Options are parsed only when COM starts the server. Any other command line exits with 2.
    if (args.has(L"-Embedding") || args.has(L"/Embedding")) {
        TheState().options = ParseOptions(args);
        return Serve();
    }
    return 2;
}
