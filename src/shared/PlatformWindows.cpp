#include "Platform.h"

#include <QDir>

#include <algorithm>
#include <windows.h>

namespace Platform {

namespace {
// The file opened for appending, created when missing; shared, so that a reader or another copy of
// the program never blocks a write. Not inherited by child processes.
HANDLE OpenForAppending(const QString& path, bool* created = nullptr) {
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created)
        *created = file != INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_ALREADY_EXISTS;
    return file;
}
} // namespace

bool AppendToFile(const QString& path, const QByteArray& bytes) {
    const HANDLE file = OpenForAppending(path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const DWORD chunk = DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 30));
        DWORD written = 0;
        ok = ::WriteFile(file, bytes.constData() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    return ::CloseHandle(file) && ok;
}

bool LogFitsBeside(const QString& path) {
    // Only an attempt tells: access() looks at the read-only attribute alone, by which Program Files
    // would count as writable, and every fetch would stop at its first log entry.
    bool created = false;
    const HANDLE file = OpenForAppending(path, &created);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(file);
    if (created) // nothing is left behind by looking; the first entry makes the file again
        ::DeleteFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()));
    return true;
}

} // namespace Platform
