#pragma once
#include <QString>

// The per-user settings store, addressed by application name, section and key. Every write reaches
// the disk at once; the file is readable and writable by its owner only.
QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue = {});
void SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& value);
bool HasSetting(const QString& appName, const QString& section, const QString& key);
void RemoveSetting(const QString& appName, const QString& section, const QString& key);

// The file that holds an application's settings (for tests and diagnostics).
QString SettingsFilePath(const QString& appName);

inline const QString kSettingsApp = QStringLiteral("Hollowmere");
inline const QString kSettingsSection = QStringLiteral("Brackenloom");
