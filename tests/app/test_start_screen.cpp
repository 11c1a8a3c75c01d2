/*
 * Drives the start screen through whole showings. Each test writes pictures or raw bytes into the
 * Splash folder of a temporary program folder, builds a Splash and calls SplashShow. The platform
 * pause is replaced by a hook that records each requested pause and runs whileShown_, so checks
 * happen while the screen is up; a call that shows nothing leaves waits_ empty. Settings go under
 * a temporary XDG_CONFIG_HOME and are deleted before each test, so ShowAgain starts unset.
 */
#include "AppError.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "Form1.h"
#include "SavedSettings.h"
#include "Splash.h"

#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>

// The start screen with real pictures in a temporary program folder; the 4-second pause is replaced
// by a hook that inspects the screen while it shows.
class StartScreenTest : public QObject {
    Q_OBJECT
    QTemporaryDir config_;
    // Holds the Splash folder the screen reads; init empties and recreates it before each test.
    QTemporaryDir program_;
    // Every pause SplashShow asked for, in seconds, one per showing, so an empty list means
    // nothing was shown.
    QList<double> waits_;
    // Checks to run during the pause. init resets it to null so a lambda that captured one test's
    // locals by reference never runs in the next test.
    std::function<void()> whileShown_;

    QString splashDir() const { return program_.filePath("Splash"); }
    void picture(const QString& name, QSize size, QColor colour, const char* format = "PNG") {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        // Fails the test at once if Qt cannot write the picture in that format.
        QVERIFY(image.save(splashDir() + '/' + name, format));
    }
    void writeFile(const QString& name, const QByteArray& bytes) {
        // Writes the bytes unchanged, for files no image writer produces, such as a damaged
        // picture.
        QFile f(splashDir() + '/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static void showAgain(const QString& value) {
        // Written as plain text, so tests can plant values such as " 2 " or "x" that a click never
        // stores.
        SaveSetting(kSettingsApp, kSettingsSection, QStringLiteral("ShowAgain"), value);
    }
    static QString savedShowAgain() {
        return GetSetting(kSettingsApp, kSettingsSection, QStringLiteral("ShowAgain"), "<none>");
    }
    // The first ordinary, visible file as the C library lists the folder.
    QString firstListed() const {
        QString first;
        DIR* d = ::opendir(QFile::encodeName(splashDir()).constData());
        // A missing folder gives a null handle, and the loop then ends at once with an empty name.
        while (dirent* e = d ? ::readdir(d) : nullptr) {
            const QString name = QFile::decodeName(e->d_name);
            // Skips dot entries and subfolders, the same kinds nothingToShow expects the screen to
            // ignore.
            if (!name.startsWith('.') && QFileInfo(splashDir() + '/' + name).isFile()) {
                first = name;
                break;
            }
        }
        if (d)
            ::closedir(d);
        return first;
    }

private Q_SLOTS:
    void initTestCase() {
        // Set before anything reads settings, so the settings file lands in the temporary folder.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        Platform::SetProgramFolder(program_.path());
        Platform::SetDraw([] { return 1; });
        // Nothing actually sleeps; the hook runs while the screen is visible.
        Platform::SetWait([this](double s) {
            waits_.append(s);
            if (whileShown_)
                whileShown_();
        });
    }

    void init() {
        // Removes any saved ShowAgain choice so every test starts as a first run.
        QFile::remove(SettingsFilePath(kSettingsApp));
        QDir(splashDir()).removeRecursively();
        QVERIFY(QDir().mkpath(splashDir()));
        waits_.clear();
        whileShown_ = nullptr;
    }

    void layoutFollowsThePicture() {
        picture("start.png", QSize(400, 300), QColor(0, 128, 255));
        Splash splash;
        bool checked = false;
        whileShown_ = [&] {
            checked = true;
            QVERIFY(splash.isVisible());
            // Twips follow the picture at 15 to a pixel: 400 px gives 6000 wide; 300 px gives 4500
            // high, plus 300 for the strip holding the box, 4800.
            QCOMPARE(splash.Image1Twips(), QRect(0, 0, 6000, 4800));
            // The window is the twips area in pixels: 6000 / 15 = 400 wide, 4800 / 15 = 320 high.
            QCOMPARE(splash.size(), QSize(400, 320));
            QCOMPARE(splash.Check1Twips(), QRect(120, 4405, 4215, 375));
            // 120 / 15 = 8, 4405 / 15 = 293.7 rounded to 294, 4215 / 15 = 281, 375 / 15 = 25.
            QCOMPARE(splash.Check1->geometry(), QRect(8, 294, 281, 25));
            QVERIFY(!splash.Check1->isChecked());
            QCOMPARE(splash.windowTitle(), QStringLiteral("Brackenloom"));
            QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
            const auto lines = splash.LinesTwips();
            QCOMPARE(lines[0], QLine(0, 0, 0, 10000));
            QCOMPARE(lines[1], QLine(0, 0, 10000, 0));
            // The right and bottom lines sit 10 twips inside the 6000 by 4800 area; all four run
            // out to 10000, past the edges.
            QCOMPARE(lines[2], QLine(5990, 0, 5990, 10000));
            QCOMPARE(lines[3], QLine(0, 4790, 10000, 4790));
            // Centred on the screen.
            const QRect screen = splash.screen()->geometry();
            QVERIFY(qAbs(splash.frameGeometry().center().x() - screen.center().x()) <= 1);
            QVERIFY(qAbs(splash.frameGeometry().center().y() - screen.center().y()) <= 1);
            // What it draws: the frame on all four edges, the picture inside, white below the picture.
            const QImage shot = splash.grab().toImage();
            const QColor text = splash.palette().color(QPalette::WindowText);
            // One pixel on each edge of the 400 by 320 window: left, top, right, bottom.
            QCOMPARE(shot.pixelColor(0, 150), text);
            QCOMPARE(shot.pixelColor(200, 0), text);
            QCOMPARE(shot.pixelColor(399, 150), text);
            QCOMPARE(shot.pixelColor(200, 319), text);
            QCOMPARE(shot.pixelColor(200, 150), QColor(0, 128, 255));
            // Both points lie in the 20-pixel strip below the 300-pixel picture, one beside the
            // box and one inside its area.
            QCOMPARE(shot.pixelColor(395, 310), QColor(Qt::white));
            QCOMPARE(shot.pixelColor(splash.Check1->geometry().right() - 2, 310), QColor(Qt::white));
        };
        splash.SplashShow();
        QVERIFY(checked);
        // Exactly one 4-second pause, and the screen is hidden again after it.
        QCOMPARE(waits_, QList<double>{4.0});
        QVERIFY(!splash.isVisible());
    }

    void theBoxStoresTheChoiceAtEveryClick() {
        picture("start.png", QSize(400, 300), Qt::red);
        Splash splash;
        QStringList stored;
        whileShown_ = [&] {
            // Each click saves at once, so the setting is read between clicks; three clicks end
            // with the box ticked.
            QTest::mouseClick(splash.Check1, Qt::LeftButton);
            stored << savedShowAgain();
            QTest::mouseClick(splash.Check1, Qt::LeftButton);
            stored << savedShowAgain();
            QTest::mouseClick(splash.Check1, Qt::LeftButton);
            stored << savedShowAgain();
        };
        splash.SplashShow();
        QCOMPARE(stored, (QStringList{"1", "0", "1"}));
        // The next start shows nothing; cleared again, it shows.
        waits_.clear();
        Splash next;
        // The stored "1" makes the next start return without any pause.
        next.SplashShow();
        QVERIFY(waits_.isEmpty());
        // Clearing the choice lets the same object show again.
        showAgain("0");
        next.SplashShow();
        QCOMPARE(waits_.size(), 1);
    }

    void hiddenByChoiceTheFolderIsNotRead() {
        // With the choice saved, even a damaged picture is never opened.
        writeFile("broken.png", "not a picture at all");
        // "1" and " 2 " both hide the screen, so the damaged file is never opened.
        showAgain("1");
        Splash splash;
        splash.SplashShow();
        QVERIFY(waits_.isEmpty());
        showAgain(" 2 ");
        splash.SplashShow();
        QVERIFY(waits_.isEmpty());
        // Only with "0" is the picture loaded; it throws InvalidPicture before any pause and
        // leaves the window hidden.
        showAgain("0");
        try {
            splash.SplashShow();
            QFAIL("a damaged picture must raise an error");
        } catch (const AppError& e) {
            QCOMPARE(e.number(), ErrorNumber::InvalidPicture);
        }
        QVERIFY(waits_.isEmpty());
        QVERIFY(!splash.isVisible());
    }

    void nothingToShow() {
        Splash splash;
        splash.SplashShow(); // empty folder
        QVERIFY(QDir().mkpath(splashDir() + "/sub"));
        picture(".hidden.png", QSize(20, 20), Qt::red);
        splash.SplashShow(); // only a folder and a hidden file
        QDir(splashDir()).removeRecursively();
        splash.SplashShow(); // no folder at all
        QVERIFY(waits_.isEmpty());
    }

    void twoPicturesOnlyTheFirstListedShows() {
        picture("a.png", QSize(40, 30), Qt::red);
        picture("b.png", QSize(50, 20), Qt::green);
        // The screen shows whichever file readdir lists first, which need not be alphabetical, so
        // the expectation follows that listing.
        const QString first = firstListed();
        QVERIFY(!first.isEmpty());
        // Width stays the picture's and height adds 20 px: a.png 30 + 20 = 50, b.png 20 + 20 = 40.
        const QSize expected = first == "a.png" ? QSize(40, 50) : QSize(50, 40);
        // Two fresh screens must pick the same file.
        for (int run = 0; run < 2; ++run) {
            Splash splash;
            QSize shown;
            whileShown_ = [&] { shown = splash.size(); };
            splash.SplashShow();
            QCOMPARE(QFileInfo(splash.PicturePath()).fileName(), first);
            QCOMPARE(shown, expected);
        }
    }

    void commonPictureFormatsLoad_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("bitmap") << "p.bmp" << QByteArray("BMP");
        QTest::newRow("jpeg") << "p.jpg" << QByteArray("JPG");
        QTest::newRow("gif") << "p.gif" << QByteArray();
    }
    void commonPictureFormatsLoad() {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        if (format.isEmpty()) // Qt writes no GIF: a 3 x 2 one, byte by byte
            writeFile(name, QByteArray::fromHex("47494638396103000200f000000000ff00000021f90400000000002c0000"
                                                "000003000200000202845f003b"));
        else
            picture(name, QSize(30, 10), Qt::blue, format.constData());
        Splash splash;
        splash.SplashShow();
        QCOMPARE(waits_.size(), 1);
        // Picture height in twips is the total less 300: 10 px give 150, the 2-pixel GIF 30.
        QCOMPARE(splash.Image1Twips().height() - 300, format.isEmpty() ? 30 : 150);
    }

    void errorsGoToTheStartUpReportAndStartUpGoesOn_data() {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("description");
        QTest::newRow("choice that is no number") << "x"
                                                  << "Type mismatch";
        QTest::newRow("unreadable picture") << "0"
                                            << "Invalid picture";
    }
    void errorsGoToTheStartUpReportAndStartUpGoesOn() {
        QFETCH(QString, saved);
        QFETCH(QString, description);
        // "x" cannot be read as a number, and "0" lets the broken JPEG be opened; either way
        // exactly one report results.
        showAgain(saved);
        writeFile("broken.jpg", "JFIF? no.");
        MessageBoxRecorder boxes;
        Form1 form;
        form.Form_Load();
        // Form_Load turns the error into a single report rather than stopping.
        const QStringList reports = boxes.reports();
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].startsWith(description +
                                       "\r\nin Brackenloom11/7/2013.Form1.Form_Load at line 114\r\r"),
                 qPrintable(reports[0]));
        QCOMPARE(form.ListView1->ColumnCount(), 6); // the steps after the start screen ran
        // Neither case reaches the pause.
        QVERIFY(waits_.isEmpty());
    }
};

QTEST_MAIN(StartScreenTest)
#include "test_start_screen.moc"
