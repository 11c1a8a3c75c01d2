#pragma once
#include <QString>
#include <memory>

class QSettings;

// The per-user settings store, addressed by application name, section and key, with text values.
// Every write reaches the store at once. Unix: an INI file readable and writable by its owner only;
// Windows: the user's registry.
QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue = {});
void SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& value);
bool HasSetting(const QString& appName, const QString& section, const QString& key);
void RemoveSetting(const QString& appName, const QString& section, const QString& key);

// The file that holds an application's settings, $XDG_CONFIG_HOME/<app>.ini; on Windows the registry
// key HKEY_CURRENT_USER\Software\<app>, or HKEY_CURRENT_USER\Software\<key>\<app> when the
// environment's BRACKENLOOM_SETTINGS_KEY names a key (tests). For tests and diagnostics.
QString SettingsFilePath(const QString& appName);

// The application's store (the per-platform half, SavedSettingsUnix.cpp and SavedSettingsWindows.cpp).
// Unless `create`, none when nothing has been stored yet, and nothing is made by looking.
std::unique_ptr<QSettings> OpenSettingsStore(const QString& appName, bool create);

inline const QString kSettingsApp = QStringLiteral("Hollowmere");
inline const QString kSettingsSection = QStringLiteral("Brackenloom");
