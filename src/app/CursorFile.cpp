#include "CursorFile.h"

#include "AppError.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

QCursor LoadCursorFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(ErrorNumber::FileNotFound, QStringLiteral("File not found"));
    // Read once: the picture and the hot spot come from the same bytes.
    QByteArray bytes = f.readAll();
    f.close();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    if (image.isNull())
        throw AppError(ErrorNumber::InvalidPicture, QStringLiteral("Invalid picture"));
    // A cursor file (type 2) keeps the hot spot of its first image where an icon file keeps planes
    // and bit count: bytes 10..13, in the first directory entry after the 6-byte header. The reader
    // shows that first image too. A spot outside the picture is ignored (the centre is used).
    int hotX = -1, hotY = -1;
    const char* d = bytes.constData();
    if (bytes.size() >= 22 && qFromLittleEndian<quint16>(d) == 0 && qFromLittleEndian<quint16>(d + 2) == 2 &&
        qFromLittleEndian<quint16>(d + 4) >= 1) {
        const int x = qFromLittleEndian<quint16>(d + 10);
        const int y = qFromLittleEndian<quint16>(d + 12);
        if (x < image.width() && y < image.height()) {
            hotX = x;
            hotY = y;
        }
    }
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}
