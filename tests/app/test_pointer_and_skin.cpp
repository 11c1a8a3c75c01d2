/*
 * Tests, under Qt Test, loading cursor files, Form1's pointer rules, OnMouseMove and the skin
 * component. Cursor files are built in memory and written into a temporary program folder that is
 * handed to Platform::SetProgramFolder, so LoadCursorFile and Form_Load find them there. The
 * pointer tests move the real mouse over controls and check both Form1's mousePointer() and the
 * cursor each widget reports. The skin tests place a style sheet at x/o.cjs, then check the
 * palette, the painted pixels, the error reports, the calls ApplySkin makes on SkinFramework,
 * SkinSheetProblem's messages and LoadSkin's errors. initTestCase sets the folders and hooks once,
 * and init deletes the hand file and skin folder before every test, so each test decides which
 * files exist.
 */
#include "AppError.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "CursorFile.h"
#include "Form1.h"
#include "PointerFeedback.h"
#include "Skin.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {
// A 32 x 32 cursor file: one 32-bit image whose top-left quarter is opaque red, the rest transparent.
QByteArray CursorBytes(int hotX, int hotY) {
    // Every value is written little-endian: u16 puts the low byte first, and u32 writes two u16
    // halves, low half first.
    QByteArray f;
    auto u16 = [&](int v) { f.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto u32 = [&](quint32 v) { u16(int(v & 0xFFFF)), u16(int(v >> 16)); };
    // The colour data is 32 rows × 32 pixels × 4 bytes, which is 4096 bytes. The mask has one bit
    // per pixel, so 32 bits or 4 bytes per row, which is 128 bytes for 32 rows.
    const int pixels = 32 * 32 * 4, mask = 32 * 4;
    u16(0), u16(2), u16(1); // reserved, type 2 (cursor), one image
    // The directory entry starts with one byte each for width and height (32), then a colour count
    // of 0 and a reserved byte.
    f.append(char(32)).append(char(32)).append(char(0)).append(char(0)); // width, height, colours, reserved
    // A cursor entry holds the hot spot where an icon would hold planes and bit count. Next come
    // the image size, 40 + 4096 + 128 = 4264, and its offset, 22, which is the 6-byte header plus
    // the 16-byte entry.
    u16(hotX), u16(hotY), u32(40 + pixels + mask), u32(22);
    // This is the 40-byte bitmap header. The height is 64 because it counts the colour rows and
    // the mask rows together; then come 1 plane, 32 bits per pixel, no compression and zeroed size
    // and colour fields.
    u32(40), u32(32), u32(64), u16(1), u16(32), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
    // Rows are stored bottom-up, so picture row 31 is written first. The red test uses picture
    // rows, which is why the test later reads red at (2, 2).
    for (int row = 31; row >= 0; --row) // bottom-up
        for (int col = 0; col < 32; ++col) {
            const bool red = row < 16 && col < 16;
            // Each pixel is stored as blue, green, red, alpha. Red pixels are 0,0,255,255; all
            // others are four zeros, so their alpha of 0 makes them transparent.
            f.append(char(0)).append(char(0)).append(char(red ? 255 : 0)).append(char(red ? 255 : 0));
        }
    // The mask is 128 zero bytes, one bit for each of the 1024 pixels.
    f.append(QByteArray(mask, '\0'));
    return f;
}
} // namespace

// Pointer feedback driven by real mouse moves over the window's controls, the hand cursor file, and
// the skin: the component's calls, what a skin does to the window, and damaged skin files.
class PointerAndSkinTest : public QObject {
    Q_OBJECT
    QTemporaryDir config_;
    // This is the folder given to the program as its own; write() resolves relative paths against
    // it.
    QTemporaryDir program_;

    // Creates any missing parent folders, then writes the bytes. If the file cannot be opened,
    // nothing is written, but the path is still returned.
    QString write(const QString& relative, const QByteArray& bytes) {
        const QString path = program_.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }
    // The default point (-1, -1) stands for the widget's centre; the same value is used as
    // `centre` in everyControlFollowsItsRule.
    static void move(QWidget* w, QPoint at = {-1, -1}) {
        QTest::mouseMove(w, at == QPoint(-1, -1) ? w->rect().center() : at);
    }
    // This is the application palette's button colour, which the skin test expects frames, labels
    // and option buttons to take as their window colour.
    static QColor face() { return QApplication::palette().color(QPalette::Button); }

private Q_SLOTS:
    // Runs once before all tests. It points the settings folder and program folder at temporary
    // folders, and replaces the draw and wait hooks with stubs.
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        Platform::SetProgramFolder(program_.path());
        Platform::SetDraw([] { return 1; });
        Platform::SetWait([](double) {});
    }
    // Runs before each test, so a hand file or skin written by an earlier test cannot leak into
    // the next one.
    void init() {
        QFile::remove(program_.filePath("HAND-M.CUR"));
        QDir(program_.filePath("x")).removeRecursively();
    }

    // The cursor must keep its pixels (red top-left, transparent elsewhere) and the hot spot
    // stored in the file.
    void cursorFileKeepsItsPictureAndHotSpot() {
        const QCursor c = LoadCursorFile(write("HAND-M.CUR", CursorBytes(5, 3)));
        QCOMPARE(c.shape(), Qt::BitmapCursor);
        QCOMPARE(c.hotSpot(), QPoint(5, 3));
        const QImage image = c.pixmap().toImage();
        QCOMPARE(image.size(), QSize(32, 32));
        QCOMPARE(image.pixelColor(2, 2), QColor(255, 0, 0));
        QCOMPARE(image.pixelColor(30, 30).alpha(), 0);

        // A hot spot outside the picture is not kept.
        QVERIFY(LoadCursorFile(write("far.cur", CursorBytes(40, 3))).hotSpot() != QPoint(40, 3));

        // Overwrites HAND-M.CUR with text: a file that exists but is no picture must raise
        // InvalidPicture, unlike a missing file.
        try {
            LoadCursorFile(write("HAND-M.CUR", "not a cursor"));
            QFAIL("no error for a file that is no picture");
        } catch (const AppError& e) {
            QCOMPARE(e.number(), ErrorNumber::InvalidPicture);
        }
        try {
            LoadCursorFile(program_.filePath("none.cur"));
            QFAIL("no error for a missing file");
        } catch (const AppError& e) {
            QCOMPARE(e.number(), ErrorNumber::FileNotFound);
        }
    }

    // Reads the cursor file from the source tree found through BL_SOURCE_DIR, so that variable
    // must be set when the tests run.
    void theShippedHandLoads() {
        const QCursor c = LoadCursorFile(qEnvironmentVariable("BL_SOURCE_DIR") + "/resources/HAND-M.CUR");
        QCOMPARE(c.hotSpot(), QPoint(7, 1)); // the fingertip
        const QImage image = c.pixmap().toImage();
        QCOMPARE(image.size(), QSize(32, 32));
        QCOMPARE(image.pixelColor(7, 1), QColor(Qt::black));
        QCOMPARE(image.pixelColor(7, 4), QColor(Qt::white));
        QCOMPARE(image.pixelColor(31, 31).alpha(), 0);
    }

    // Form_Load picks the hand up from HAND-M.CUR in the program folder, which was written just
    // before.
    void handOverButtonsArrowElsewhere() {
        write("HAND-M.CUR", CursorBytes(5, 3));
        MessageBoxRecorder boxes;
        Form1 form;
        form.Form_Load(); // loads the hand at start-up
        QVERIFY(form.hasMouseIcon());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        move(form.Text1);
        QCOMPARE(form.mousePointer(), MousePointer::Default);
        QCOMPARE(form.Text1->cursor().shape(), Qt::IBeamCursor);
        move(form.PushButton8);
        QCOMPARE(form.mousePointer(), MousePointer::Custom);
        QCOMPARE(form.PushButton8->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(form.PushButton8->cursor().hotSpot(), QPoint(5, 3));
        QCOMPARE(form.Text1->cursor().shape(), Qt::BitmapCursor); // the shape is the window's
        move(form.Text1);
        QCOMPARE(form.mousePointer(), MousePointer::Default);
        // Leaving the button puts its own cursor back to the arrow, not to the window's default.
        QCOMPARE(form.PushButton8->cursor().shape(), Qt::ArrowCursor);

        // Straight from a button onto the progress bar: the hand stays.
        move(form.PushButton7);
        // The progress bar follows no rule of its own (None in everyControlFollowsItsRule), so it
        // keeps whatever pointer came before it; here that is the hand from PushButton7.
        move(form.ProgressBar1);
        QCOMPARE(form.mousePointer(), MousePointer::Custom);
        QCOMPARE(form.ProgressBar1->cursor().shape(), Qt::BitmapCursor);
    }

    void busyShapeKeptByAllButTheFetchButtons() {
        MessageBoxRecorder boxes;
        Form1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // With the busy shape set, PushButton3 (hand unless busy) keeps it, while PushButton10
        // (always hand) replaces it.
        form.setMousePointer(MousePointer::Hourglass);
        move(form.PushButton3);
        QCOMPARE(form.mousePointer(), MousePointer::Hourglass);
        QCOMPARE(form.PushButton3->cursor().shape(), Qt::WaitCursor);
        move(form.PushButton10);
        QCOMPARE(form.mousePointer(), MousePointer::Custom);
        // No hand file: the custom shape is the arrow.
        QCOMPARE(form.PushButton10->cursor().shape(), Qt::ArrowCursor);
        // The start here is Custom and the list is arrow-unless-busy, so the pointer goes to
        // Default.
        move(form.ListView1->viewport());
        QCOMPARE(form.mousePointer(), MousePointer::Default);
    }

    void everyControlFollowsItsRule() {
        Form1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Hand always gives Custom. HandUnlessBusy gives Custom unless the start was Hourglass.
        // ArrowUnlessBusy gives Default unless the start was Hourglass. None leaves the start
        // unchanged.
        enum Rule { Hand, HandUnlessBusy, ArrowUnlessBusy, None };
        struct Case {
            QWidget* w;
            QPoint at;
            Rule rule;
        };
        const QPoint centre(-1, -1);
        const QList<Case> cases = {
            {form.PushButton10, centre, Hand},
            {form.PushButton2, centre, Hand},
            {form.PushButton3, centre, HandUnlessBusy},
            {form.PushButton4, centre, HandUnlessBusy},
            {form.PushButton6, centre, HandUnlessBusy},
            {form.PushButton7, centre, HandUnlessBusy},
            {form.PushButton8, centre, HandUnlessBusy},
            {&form, QPoint(3, 3), ArrowUnlessBusy}, // the window's own background
            {form.Frame2, QPoint(3, form.Frame2->height() - 4), ArrowUnlessBusy},
            {form.Frame5, QPoint(3, form.Frame5->height() - 4), ArrowUnlessBusy},
            {form.Frame6, QPoint(3, form.Frame6->height() - 4), ArrowUnlessBusy},
            {form.lblLabels[0], centre, ArrowUnlessBusy},
            {form.lblLabels[1], centre, ArrowUnlessBusy},
            {form.ListView1->viewport(), centre, ArrowUnlessBusy},
            {form.Text1, centre, ArrowUnlessBusy},
            {form.Text2, centre, ArrowUnlessBusy},
            {form.txtSearch, centre, ArrowUnlessBusy},
            {form.ProgressBar1, centre, None},
        };
        // Every folder option button is added under the arrow-unless-busy rule as well.
        QList<Case> all = cases;
        for (QWidget* o : form.FolderOptions())
            all.append({o, centre, ArrowUnlessBusy});
        for (const Case& c : all) {
            // The chosen point must hit the widget itself and not one of its children. The window
            // is exempt, because childAt returns null over its own background.
            QVERIFY2(form.childAt(c.w->mapTo(&form, c.at == centre ? c.w->rect().center() : c.at)) == c.w ||
                         c.w == &form,
                     qPrintable(c.w->objectName()));
            // Counts 0, 1, 2 over the three starting pointers, so each move lands one pixel
            // further right than the last.
            int step = 0;
            for (MousePointer start :
                 {MousePointer::Default, MousePointer::Hourglass, MousePointer::Custom}) {
                form.setMousePointer(start);
                // A move to where the pointer already is brings no event: shift by a pixel each time.
                move(c.w, (c.at == centre ? c.w->rect().center() : c.at) + QPoint(step++, 0));
                // For example, PushButton3 (HandUnlessBusy) starting from Hourglass expects
                // Hourglass, and starting from Default expects Custom.
                MousePointer expected = start;
                const bool busy = start == MousePointer::Hourglass;
                switch (c.rule) {
                case Hand:
                    expected = MousePointer::Custom;
                    break;
                case HandUnlessBusy:
                    expected = busy ? start : MousePointer::Custom;
                    break;
                case ArrowUnlessBusy:
                    expected = busy ? start : MousePointer::Default;
                    break;
                // None: the expected value stays as the start.
                case None:
                    break;
                }
                QVERIFY2(form.mousePointer() == expected,
                         qPrintable(QString("%1 from %2").arg(c.w->objectName()).arg(int(start))));
            }
        }
    }

    // Moves over a child must not trigger the watcher, even when the child passes them on to its
    // parent.
    void moveWatcherIgnoresMovesOverChildren() {
        QWidget outer;
        auto* inner = new QWidget(&outer);
        inner->setGeometry(50, 50, 50, 50);
        outer.resize(200, 200);
        int count = 0;
        OnMouseMove(&outer, [&] { ++count; });
        outer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&outer));
        QTest::mouseMove(&outer, QPoint(10, 10));
        QCOMPARE(count, 1);
        QTest::mouseMove(&outer, QPoint(70, 70)); // over the child, which lets the move pass to outer
        QCOMPARE(count, 1);
    }

    // With no skin file there is no component and no style sheet, and the window, frames, labels
    // and options are all white.
    void withoutSkinFileEverythingStaysWhite() {
        MessageBoxRecorder boxes;
        Form1 form;
        form.Form_Load();
        QVERIFY(!form.SkinFramework1);
        QVERIFY(form.styleSheet().isEmpty());
        for (QWidget* w : std::initializer_list<QWidget*>{&form, form.Frame2, form.Frame5, form.Frame6,
                                                          form.lblLabels[0], form.Option3, form.Option9})
            QCOMPARE(w->palette().color(QPalette::Window), QColor(Qt::white));
        for (const auto& b : boxes.boxes)
            QVERIFY2(!b.text.contains("at line 104"), qPrintable(b.text));
    }

    void skinRecoloursAndStylesTheWindow() {
        const QByteArray sheet =
            "/* a test skin */\n"
            "QWidget#Form1 { background-color: rgb(200, 210, 220); }\n"
            "QLineEdit { background-color: rgb(255, 255, 200); border: 1px solid \"#000\"; }\n";
        // Form_Load picks the skin up from x/o.cjs in the program folder.
        write("x/o.cjs", sheet);
        MessageBoxRecorder boxes;
        Form1 form;
        form.Form_Load();
        QVERIFY(form.SkinFramework1);
        QCOMPARE(form.styleSheet(), QString::fromUtf8(sheet));
        // The face colour reached the frames, labels and option buttons; text boxes are left alone.
        for (QWidget* w :
             std::initializer_list<QWidget*>{form.Frame2, form.Frame5, form.lblLabels[1], form.Option5})
            QCOMPARE(w->palette().color(QPalette::Window), face());
        // What the skin paints.
        const QImage shot = form.grab().toImage();
        // Pixel (3, 3) is window background, painted by the QWidget#Form1 rule.
        QCOMPARE(shot.pixelColor(3, 3), QColor(200, 210, 220));
        // This point is near Text1's right edge at half its height, which lies past any text, so
        // it shows the line edit's background.
        const QPoint inText =
            form.Text1->mapTo(&form, QPoint(form.Text1->width() - 6, form.Text1->height() / 2));
        QCOMPARE(shot.pixelColor(inText), QColor(255, 255, 200));
        form.Text2->setText(QStringLiteral("pw1"));
        // Three typed characters show as three stars, so the password echo mode survives the style
        // sheet.
        QCOMPARE(form.Text2->displayText(), QStringLiteral("***")); // the skin keeps the password's stars
        // A dialog opened later takes the skin too.
        QDialog later;
        later.show();
        // A dialog shown after loading gets the sheet through the component's handling of new
        // windows.
        QCOMPARE(later.styleSheet(), QString::fromUtf8(sheet));
        // A plain window such as the start screen keeps its own look.
        QWidget plain;
        plain.show();
        // A plain QWidget is not styled.
        QVERIFY(plain.styleSheet().isEmpty());
        for (const auto& b : boxes.boxes)
            QVERIFY2(!b.text.contains("at line 104"), qPrintable(b.text));
    }

    void damagedSkinIsReportedAtItsStep() {
        write("x/o.cjs", "QWidget#Form1 { background-color: red;\n");
        MessageBoxRecorder boxes;
        Form1 form;
        form.Form_Load();
        const QStringList reports = boxes.reports();
        // The report holds exactly one box: the problem text, followed by the procedure and step
        // where it arose.
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].startsWith("Invalid file format: line 2: a rule that is never closed\r\nin "
                                       "Brackenloom11/7/2013.Form1.Form_Load at line 104\r\r"),
                 qPrintable(reports[0]));
        // The damaged sheet is not applied, but loading carries on to the title.
        QVERIFY(form.styleSheet().isEmpty());
        QCOMPARE(form.windowTitle(), QStringLiteral("Brackenloom")); // start-up went on
    }

    void theComponentIsDrivenInItsOrder() {
        // Logs each overridden call. LoadSkin passes on to the base class so the sheet is really
        // read, and the options start at 4.
        struct Recording : SkinFramework {
            QStringList calls;
            int options = 4;
            void LoadSkin(const QString& p, const QString& v) override {
                calls << "load " + QFileInfo(p).fileName() + " [" + v + "]";
                SkinFramework::LoadSkin(p, v);
            }
            // The method is const, so the log is reached through const_cast.
            int ApplyOptions() const override {
                const_cast<Recording*>(this)->calls << "read 1";
                return options;
            }
            void SetApplyOptions(int o) override { calls << QString("write 1 = %1").arg(o), options = o; }
            void SetAutoApplyNewWindows(bool on) override { calls << QString("5 = %1").arg(on); }
            void SetApplyToPopups(bool on) override { calls << QString("10 = %1").arg(on); }
            void ApplyWindow(QWidget* w) override { calls << "apply " + w->objectName(); }
        };
        // A well-formed sheet, so LoadSkin does not throw and the whole sequence of calls is made.
        write("x/o.cjs", "QLabel { color: navy; }");
        Form1 form;
        auto skin = std::make_shared<Recording>();
        form.SkinFramework1 = skin;
        // The component is set before ApplySkin, which uses it instead of making its own.
        ApplySkin(form);
        // Expected order: load with an empty second argument, read options (4), write 5, turn on
        // new windows (5) and popups (10), then apply to Form1.
        QCOMPARE(skin->calls,
                 (QStringList{"load o.cjs []", "read 1", "write 1 = 5", "5 = 1", "10 = 1", "apply Form1"}));
    }

    // Each row pairs a sheet with the message SkinSheetProblem should return.
    void styleSheetsThatAreDamaged_data() {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("problem"); // empty: well formed
        // Braces inside comments and quoted text do not count as structure, and neither do
        // brackets, attribute selectors, pseudo-states or subcontrols.
        QTest::newRow("rules, comments, strings, gradients")
            << "/* } { */ QPushButton[flat=\"true\"], QLabel#a:hover { color: red; }\n"
               "QFrame { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #fff, stop:1 #000); "
               "font-family: \"Odd } name;\" }\nQCheckBox::indicator { image: url(:/c.png) }"
            << "";
        // An empty rule is well formed; a sheet with no rule at all is not.
        QTest::newRow("empty rule is fine") << "QLabel { }"
                                            << "";
        QTest::newRow("nothing") << "  /* only a comment */ "
                                 << "no rule at all";
        QTest::newRow("unclosed rule") << "QLabel { color: red;"
                                       << "line 1: a rule that is never closed";
        QTest::newRow("stray brace") << "QLabel { color: red; }\n}"
                                     << "line 2: '}' without a rule";
        QTest::newRow("no colon") << "QLabel {\n color red; }"
                                  << "line 2: a declaration without a colon";
        QTest::newRow("no value") << "QLabel { color: ; }"
                                  << "line 1: a declaration without a value";
        QTest::newRow("bad property") << "QLabel { co lor: red }"
                                      << "line 1: a declaration without a valid property name";
        QTest::newRow("nested") << "QLabel { QFrame { color: red; } }"
                                << "line 1: a rule inside a rule";
        QTest::newRow("no selector") << "{ color: red; }"
                                     << "line 1: a rule without a selector";
        QTest::newRow("bare declarations") << "color: red;"
                                           << "line 1: text after the last rule";
        QTest::newRow("at rule") << "@media screen { color: red; }"
                                 << "line 1: an @ rule, which style sheets do not have";
        QTest::newRow("open comment") << "QLabel { color: red; } /* and"
                                      << "line 1: a comment that is never closed";
        QTest::newRow("open quote") << "QLabel { font-family: \"Arial; }"
                                    << "line 1: a quoted text that is never closed";
        QTest::newRow("open bracket") << "QLabel { image: url(:/a.png; }"
                                      << "line 1: a bracket that is never closed";
        QTest::newRow("empty selector in list") << "QLabel, { color: red; }"
                                                << "line 1: an empty selector in a list";
        QTest::newRow("control character")
            << QString("QLabel { color: red; }\x01") << "line 1: a control character";
    }
    void styleSheetsThatAreDamaged() {
        QFETCH(QString, sheet);
        QFETCH(QString, problem);
        QCOMPARE(SkinSheetProblem(sheet), problem);
    }

    // Returns true only when LoadSkin throws an AppError with the given number. It returns false
    // when nothing is thrown or when the number differs.
    void skinFilesTheComponentRejects() {
        SkinFramework skin;
        const auto rejects = [&](const QString& path, long number) {
            try {
                skin.LoadSkin(path, QString());
            } catch (const AppError& e) {
                return e.number() == number;
            }
            return false;
        };
        // The lone byte 0xE9 is not valid UTF-8, so a Latin-1 file is rejected as a bad format.
        QVERIFY(rejects(write("x/latin1.cjs", "QLabel { font-family: \"Caf\xE9\"; }"),
                        ErrorNumber::InvalidFileFormat));
        QVERIFY(rejects(write("x/broken.cjs", "QLabel { color: red"), ErrorNumber::InvalidFileFormat));
        // A missing skin gives PathFileAccess, whereas a missing cursor file gives FileNotFound.
        QVERIFY(rejects(program_.filePath("x/none.cjs"), ErrorNumber::PathFileAccess));
        QVERIFY_THROWS_EXCEPTION(AppError, skin.ApplyWindow(nullptr)); // nothing loaded yet
        // A leading UTF-8 byte order mark is dropped from StyleSheet().
        skin.LoadSkin(write("x/ok.cjs", "\xEF\xBB\xBFQLabel { color: red; }"), QString());
        QCOMPARE(skin.StyleSheet(), QStringLiteral("QLabel { color: red; }"));
    }
};

// Creates the application object and runs every private slot of the test class.
QTEST_MAIN(PointerAndSkinTest)
#include "test_pointer_and_skin.moc"
