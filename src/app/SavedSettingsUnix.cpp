#include "SavedSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The settings file lives in the user's config folder as <app>.ini; one section per program.
QString ConfigHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

// Creates the file empty with mode 0600 before anything writes to it, so it is never readable by
// others, not even for a moment; later atomic rewrites keep the existing file's permissions.
void EnsurePrivateFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}
} // namespace

QString SettingsFilePath(const QString& appName) {
    return ConfigHome() + QLatin1Char('/') + appName + ".ini";
}

std::unique_ptr<QSettings> OpenSettingsStore(const QString& appName, bool create) {
    const QString path = SettingsFilePath(appName);
    if (create)
        EnsurePrivateFile(path);
    else if (!QFileInfo::exists(path))
        return nullptr;
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}
