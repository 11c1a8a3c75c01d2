#include "Platform.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

bool AppendToFile(const QString& path, const QByteArray& bytes) {
    // Straight to the system: a log entry per message made QFile's bookkeeping a noticeable cost.
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    bool ok = true;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            ok = false;
    }
    return ::close(fd) == 0 && ok;
}

bool LogFitsBeside(const QString& path) {
    // The folder's write permission decides: an installed program's folder belongs to root. A log
    // that cannot be written where the folder allows it (its name taken by a folder) is a failure
    // of the fetch, not a reason to move.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::access(folder.constData(), W_OK) == 0;
}

} // namespace Platform
