#include "CursorFile.h"

#include "AppError.h"

#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

QCursor LoadCursorFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(ErrorNumber::FileNotFound, QStringLiteral("File not found"));
    const QByteArray bytes = f.readAll();
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        throw AppError(ErrorNumber::InvalidPicture, QStringLiteral("Invalid picture"));
    // A cursor file's first directory entry carries the hot spot where an icon has its planes and
    // bit count: bytes 10..13 of the file.
    int hotX = -1, hotY = -1;
    if (bytes.size() >= 22 && qFromLittleEndian<quint16>(bytes.constData() + 2) == 2) {
        hotX = qFromLittleEndian<quint16>(bytes.constData() + 10);
        hotY = qFromLittleEndian<quint16>(bytes.constData() + 12);
    }
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}
