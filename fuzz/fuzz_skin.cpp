// The skin file reader over arbitrary file contents. Besides not crashing: a file it refuses is
// refused as "Invalid file format" with a reason, and a reason that names a line names one the file
// has; a file it accepts goes on to Qt's style-sheet parser when the skin is applied to a window.
#include "AppError.h"
#include "FuzzCheck.h"
#include "Skin.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdint>

namespace {
QTemporaryDir* dir = nullptr;
QWidget* window = nullptr;

// Qt warns about every sheet it cannot parse; thousands of those would bury the fuzzer's own log.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    dir = new QTemporaryDir;
    window = new QWidget;
    qInstallMessageHandler(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = dir->filePath(QStringLiteral("o.cjs"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the skin file");
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size),
                   "cannot write the skin file");
    }

    SkinFramework skin;
    try {
        skin.LoadSkin(path, QString());
    } catch (const AppError& e) {
        FUZZ_CHECK(e.number() == ErrorNumber::InvalidFileFormat, "a skin file refused with another error");
        static const QRegularExpression reason(QStringLiteral("^Invalid file format: (line (\\d+): )?\\S"));
        const QRegularExpressionMatch m = reason.match(e.description());
        FUZZ_CHECK(m.hasMatch(), "a refusal without its reason");
        if (m.hasCaptured(2)) {
            const qsizetype lines =
                1 + QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)).count('\n');
            const qlonglong line = m.captured(2).toLongLong();
            FUZZ_CHECK(line >= 1 && line <= lines, "a refusal names a line the file does not have");
        }
        return 0;
    }

    FUZZ_CHECK(!skin.StyleSheet().isEmpty(), "an empty skin accepted");
    skin.ApplyWindow(window);
    window->ensurePolished();
    window->setStyleSheet(QString());
    return 0;
}
