/*
 * Reads and writes text values in the per-user store, each addressed as "section/key". Readers
 * open the store without creating it and fall back to the default, false or nothing when none
 * exists yet; writers create it and sync at once, so each change reaches the store immediately.
 */
#include "SavedSettings.h"

#include <QSettings>

QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue) {
    const auto s = OpenSettingsStore(appName, false);
    return s ? s->value(section + QLatin1Char('/') + key, defaultValue).toString() : defaultValue;
}

void SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& value) {
    const auto s = OpenSettingsStore(appName, true);
    s->setValue(section + QLatin1Char('/') + key, value);
    s->sync();
}

bool HasSetting(const QString& appName, const QString& section, const QString& key) {
    const auto s = OpenSettingsStore(appName, false);
    return s && s->contains(section + QLatin1Char('/') + key);
}

void RemoveSetting(const QString& appName, const QString& section, const QString& key) {
    // No store yet means nothing to remove, and none is created just to look.
    const auto s = OpenSettingsStore(appName, false);
    if (!s)
        return;
    s->remove(section + QLatin1Char('/') + key);
    s->sync();
}
