#include "SavedSettings.h"

#include <QSettings>

#include <windows.h>

namespace {
const QString kUserRoot = QStringLiteral("HKEY_CURRENT_USER\\");
} // namespace

QString SettingsFilePath(const QString& appName) {
    // HKEY_CURRENT_USER\Software\<app>, each section a key below it: Qt's native format. A test names
    // a key of its own under Software to hold the application keys instead.
    const QString own = qEnvironmentVariable("BRACKENLOOM_SETTINGS_KEY");
    return kUserRoot + QStringLiteral("Software\\") + (own.isEmpty() ? QString() : own + QLatin1Char('\\')) +
           appName;
}

std::unique_ptr<QSettings> OpenSettingsStore(const QString& appName, bool create) {
    const QString key = SettingsFilePath(appName);
    if (!create) {
        // Only looking makes no key.
        const QString below = key.mid(kUserRoot.size());
        HKEY handle = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(below.utf16()), 0, KEY_READ,
                            &handle) != ERROR_SUCCESS)
            return nullptr;
        ::RegCloseKey(handle);
    }
    return std::make_unique<QSettings>(key, QSettings::NativeFormat);
}
