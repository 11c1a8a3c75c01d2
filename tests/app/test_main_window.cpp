/*
 * Builds Form1 through Form_Load and checks its layout, tab order, fonts and colours, and how it
 * restores and saves settings. It also checks that a failing start-up step is reported while
 * start-up goes on, and checks the product page and the exit. initTestCase points XDG_CONFIG_HOME
 * at a temporary folder, so the settings file lives there. It fixes the draw at 1 and replaces
 * detached starts and process exit with lambdas that record into started_ and exits_. init deletes
 * the settings file and the cursor file, so each test starts from nothing. save and saved use the
 * same app and section that Form_Load reads back.
 */
#include "ErrorTrap.h"
#include "EmailRecord.h"
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "Twips.h"
#include "Form1.h"
#include "SavedSettings.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

// The main window as start-up leaves it, its saved settings, and the end of the program.
class MainWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir config_;
    // Folder in which Form_Load looks for HAND-M.CUR and README.md.
    QTemporaryDir programFolder_;
    // Each detached start the form asked for: program, then arguments.
    QList<QPair<QString, QStringList>> started_;
    // Exit codes the form asked for. The test process itself keeps running.
    QList<int> exits_;

    void save(const QString& key, const QString& value) {
        SaveSetting(kSettingsApp, kSettingsSection, key, value);
    }
    // "<missing>" tells a key that is absent from one that holds an empty string.
    QString saved(const QString& key) { return GetSetting(kSettingsApp, kSettingsSection, key, "<missing>"); }

    // A form as start-up leaves it. The unique_ptr destroys the window when each test ends.
    std::unique_ptr<Form1> loaded() {
        auto form = std::make_unique<Form1>();
        form->Form_Load();
        return form;
    }

private Q_SLOTS:
    void initTestCase() {
        // Must come before any setting is read or written, or the user's real settings file would
        // be used.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        Platform::SetProgramFolder(programFolder_.path());
        // A fixed draw of 1 never opens the product page. The product page test changes it and
        // sets it back.
        Platform::SetDraw([] { return 1; });
        Platform::SetStartDetached([this](const QString& p, const QStringList& a) {
            started_.append({p, a});
        });
        // Recording instead of exiting keeps the test runner alive after closingEndsTheProgram
        // closes the window.
        Platform::SetExitProcess([this](int code) { exits_.append(code); });
    }

    void init() {
        // Other tests leave a cursor file and saved settings that would change what start-up does.
        QFile::remove(SettingsFilePath(kSettingsApp));
        QFile::remove(programFolder_.filePath("HAND-M.CUR"));
        started_.clear();
    }

    void layoutMatchesTheDesign() {
        MessageBoxRecorder boxes;
        auto form = loaded();
        QCOMPARE(form->windowTitle(), QStringLiteral("Brackenloom"));
        QCOMPARE(form->size(), QSize(536, 517));
        // Equal minimum and maximum sizes keep the window from being resized.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!form->windowIcon().isNull());
        form->Text2->setText(QStringLiteral("secret"));
        // Six stars for the six characters typed.
        QCOMPARE(form->Text2->displayText(), QStringLiteral("******")); // stars, not the style's bullets
        form->Text2->clear();

        // Widget, expected parent, expected caption, geometry in twips (left, top, width, height)
        // and the TabIndex property.
        struct Row {
            QWidget* w;
            QWidget* container;
            QString caption;
            int l, t, wd, h, tab;
        };
        const QList<Row> rows = {
            {form->Text1, form->Frame5, "", 1320, 300, 6240, 345, 0},
            {form->Text2, form->Frame5, "", 1320, 750, 6240, 345, 1},
            {form->Option3, form->Frame2, "Inbox", 240, 300, 855, 255, 2},
            {form->Option4, form->Frame2, "All Mail", 1200, 300, 975, 255, 3},
            {form->Option5, form->Frame2, "Drafts", 2280, 300, 855, 255, 4},
            {form->Option6, form->Frame2, "Sent Mail", 3360, 300, 1095, 255, 5},
            {form->Option7, form->Frame2, "Spam", 4680, 300, 855, 255, 6},
            {form->Option8, form->Frame2, "Starred", 5640, 300, 975, 255, 7},
            {form->Option9, form->Frame2, "Trash", 6840, 300, 855, 255, 8},
            {form->ListView1, form.get(), "", 120, 3690, 7800, 1905, 9},
            {form->Frame2, form.get(), "Folder", 120, 1470, 7800, 700, 10},
            {form->Frame5, form.get(), "Gmail Login", 120, 120, 7800, 1290, 11},
            {form->lblLabels[0], form->Frame5, "Username:", 240, 345, 1320, 270, 12},
            {form->lblLabels[1], form->Frame5, "Password:", 240, 795, 1080, 270, 13},
            {form->PushButton2, form.get(), "Get Some Emails", 4080, 3180, 3840, 405, 14},
            {form->PushButton4, form.get(), "Select All", 120, 5700, 3840, 405, 15},
            {form->PushButton6, form.get(), "Deselect All", 4080, 5700, 3840, 405, 16},
            {form->PushButton7, form.get(), "Send To Excel", 120, 6720, 7800, 405, 17},
            {form->PushButton8, form.get(), "Help", 4080, 6210, 3840, 405, 18},
            {form->ProgressBar1, form.get(), "Progress Bar", 120, 7230, 7800, 405, 19},
            {form->Frame6, form.get(),
             "Optional: Filter (Only messages containing characters below will be added to the list)", 120,
             2250, 7800, 810, 20},
            {form->txtSearch, form->Frame6, "", 240, 300, 7335, 345, 21},
            {form->PushButton10, form.get(), "Get All Emails", 120, 3180, 3840, 405, 22},
            {form->PushButton3, form.get(), "Clear List", 120, 6210, 3840, 405, 23},
        };
        // Each row checks the parent, the geometry after TwipsRect converts twips to pixels, and
        // TabIndex. The caption is read according to the widget's kind, and line edits must start
        // empty.
        for (const Row& r : rows) {
            const QString name = r.w->objectName();
            QCOMPARE(r.w->parentWidget(), r.container);
            QCOMPARE(r.w->geometry(), TwipsRect(r.l, r.t, r.wd, r.h));
            QCOMPARE(r.w->property("TabIndex").toInt(), r.tab);
            QString caption;
            if (auto* b = qobject_cast<QAbstractButton*>(r.w))
                caption = b->text();
            else if (auto* g = qobject_cast<QGroupBox*>(r.w))
                caption = g->title();
            else if (auto* l = qobject_cast<QLabel*>(r.w))
                caption = l->text();
            else if (auto* p = qobject_cast<SuiteProgressBar*>(r.w))
                caption = p->Text();
            else if (auto* e = qobject_cast<QLineEdit*>(r.w))
                caption = e->text();
            // The failure message names the widget and the caption it actually had.
            QVERIFY2(caption == r.caption, qPrintable(name + ": " + caption));
        }
        QCOMPARE(form->Text2->echoMode(), QLineEdit::Password);
        // The "Username:" label overlaps the user-name box; the box must stay on top of it.
        for (QLineEdit* box : {form->Text1, form->Text2}) {
            // childAt gives the topmost widget 3 pixels inside the box's corner, so this fails if
            // the label covers the box.
            QWidget* hit = form->Frame5->childAt(box->geometry().topLeft() + QPoint(3, 3));
            QVERIFY2(hit == box || box->isAncestorOf(hit), qPrintable(box->objectName()));
        }
        QCOMPARE(form->ListView1->toolTip(),
                 QStringLiteral("Move bar to right and out of window to reveal full names."));

        // Fonts: Arial 9 pt bold for the window, 11.25 pt bold on the push buttons.
        QCOMPARE(form->font().family(), QStringLiteral("Arial"));
        // The search box's font size matches the window's, while the push buttons use the larger
        // size.
        QCOMPARE(form->font().pointSizeF(), 9.0);
        QVERIFY(form->font().bold());
        QCOMPARE(form->txtSearch->font().pointSizeF(), 9.0);
        QCOMPARE(form->PushButton10->font().pointSizeF(), 11.25);
        QVERIFY(form->PushButton10->font().bold());
        // White backgrounds on the window and the Folder frame. The radio buttons are checked by
        // their drawn pixels below.
        QCOMPARE(form->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(form->Frame2->palette().color(QPalette::Window), QColor(Qt::white));
        for (QRadioButton* o : form->FolderOptions()) {
            const QImage drawn = o->grab().toImage();
            // A pixel near the top right corner of each drawn option button must be white, not a
            // default background from the style.
            QCOMPARE(QColor(drawn.pixel(drawn.width() - 2, 1)), QColor(Qt::white));
        }
    }

    void tabOrderFollowsTheDesign() {
        MessageBoxRecorder boxes;
        auto form = loaded();
        form->show();
        // Keyboard focus moves only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // Option buttons are one group: Tab visits the selected one only.
        const QList<QWidget*> expected = {
            form->Text1,        form->Text2,       form->Option3,     form->ListView1,   form->PushButton2,
            form->PushButton4,  form->PushButton6, form->PushButton7, form->PushButton8, form->txtSearch,
            form->PushButton10, form->PushButton3, form->Text1};
        // The list ends with Text1 again, so the last Tab must wrap round from the last control to
        // the first.
        form->Text1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), form->Text1);
        // Each Tab is sent to whatever holds focus now, and a failure names the step and the
        // widget reached.
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(
                QApplication::focusWidget() == expected[i],
                qPrintable(QString("step %1: %2").arg(i).arg(QApplication::focusWidget()->objectName())));
        }
    }

    void freshStartShowsEmptyAccountAndColumns() {
        MessageBoxRecorder boxes;
        auto form = loaded();
        QVERIFY(form->Text1->text().isEmpty());
        QVERIFY(form->Text2->text().isEmpty());
        // With nothing saved, Inbox is the selected folder.
        QVERIFY(form->Option3->isChecked());
        QCOMPARE(form->ListView1->ColumnCount(), 6);
        const QStringList titles = {"Received Date", "From", "From Name", "From Address", "Subject", "Body"};
        const int widths[] = {100, 100, 100, 100, 100, 300};
        // Columns are numbered from 1 here, while columnWidth counts from 0.
        for (int c = 1; c <= 6; ++c) {
            QCOMPARE(form->ListView1->ColumnTitle(c), titles[c - 1]);
            QCOMPARE(form->ListView1->columnWidth(c - 1), widths[c - 1]);
        }
        QCOMPARE(form->ListView1->Count(), 0);
        QCOMPARE(form->ProgressBar1->Text(), QStringLiteral("Progress Bar"));
        QCOMPARE(form->ProgressBar1->Value(), 0);
        // Every widget starts enabled and no message box is shown.
        for (QWidget* w : form->findChildren<QWidget*>())
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(boxes.boxes.isEmpty());
    }

    // Every step of start-up has a label of its own, so a report names one step (all seven folder
    // tests run when the last folder is the saved one).
    void startUpStepsHaveTheirOwnLabels() {
        save("FolderOption", "7");
        QList<int> labels;
        // Records only labels whose place names Form1's Form_Load, so labels from other code do
        // not count.
        ErrorTrap::SetStepObserver([&](const QString& place, int label) {
            if (place.contains(QLatin1String(".Form1.Form_Load ")))
                labels << label;
        });
        auto form = loaded();
        // Cleared before the checks, so later code cannot add labels.
        ErrorTrap::SetStepObserver({});
        for (const ListColumn& column : kListColumns)
            QVERIFY(labels.contains(column.addLabel) && labels.contains(column.widthLabel));
        // Each list column needs both its add label and its width label, and 176 and 208 must also
        // be among them.
        QVERIFY(labels.contains(176) && labels.contains(208));
        // A label that appears twice would make a report ambiguous between two steps.
        for (int label : labels)
            QVERIFY2(labels.count(label) == 1, qPrintable(QString::number(label)));
    }

    void startUpRestoresAccountAndFolder_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("checked");
        // Only "1" to "7" written exactly choose a folder. For example, 5 checks Option7 (5 + 2).
        // Out of range, non-numeric, blank-led and zero-led values fall back to Option3.
        QTest::newRow("5 is Spam") << "5"
                                   << "Option7";
        QTest::newRow("7 is Trash") << "7"
                                    << "Option9";
        QTest::newRow("1 is Inbox") << "1"
                                    << "Option3";
        QTest::newRow("0") << "0"
                           << "Option3";
        QTest::newRow("8") << "8"
                           << "Option3";
        QTest::newRow("x") << "x"
                           << "Option3";
        QTest::newRow("leading blank") << " 1"
                                       << "Option3";
        QTest::newRow("leading zero") << "05"
                                      << "Option3";
    }
    void startUpRestoresAccountAndFolder() {
        QFETCH(QString, stored);
        QFETCH(QString, checked);
        save("User", "jane.doe");
        // A quote, a space, a backslash and a non-ASCII letter must all come back unchanged.
        save("Password", "p\"a ss\\wörd");
        save("FolderOption", stored);
        MessageBoxRecorder boxes;
        auto form = loaded();
        QCOMPARE(form->Text1->text(), QStringLiteral("jane.doe"));
        QCOMPARE(form->Text2->text(), QStringLiteral("p\"a ss\\wörd"));
        int nChecked = 0;
        for (QRadioButton* o : form->FolderOptions())
            if (o->isChecked()) {
                ++nChecked;
                QCOMPARE(o->objectName(), checked);
            }
        // Exactly one folder is selected, whatever was stored.
        QCOMPARE(nChecked, 1);
        QVERIFY(boxes.boxes.isEmpty());
    }

    void everyKeystrokeReachesTheDisk() {
        MessageBoxRecorder boxes;
        auto form = loaded();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QStringList seen;
        for (QChar c : QStringLiteral("abc")) {
            QTest::keyClick(form->Text1, c.toLatin1());
            // Read back after each key, so a value saved only on exit or on focus loss would fail
            // here.
            seen << saved("User"); // read back from the file, by a fresh reader
        }
        QCOMPARE(seen, (QStringList{"a", "ab", "abc"}));
        form->Text2->setText("secret");
        form->Text2->clear();
        // Clearing the box stores an empty password rather than leaving the old one.
        QCOMPARE(saved("Password"), QString());
        form->Option9->click();
        // Option9 is stored as 7.
        QCOMPARE(saved("FolderOption"), QStringLiteral("7"));

        // A new start shows what was typed last.
        auto again = loaded();
        QCOMPARE(again->Text1->text(), QStringLiteral("abc"));
        QCOMPARE(again->Text2->text(), QString());
        QVERIFY(again->Option9->isChecked());
        QVERIFY(again->txtSearch->text().isEmpty());
    }

    void settingsFileIsPrivate() {
        save("Password", "hunter2");
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(SettingsFilePath(kSettingsApp)).constData(), &st), 0);
        // Only the owner may read or write the file, and the same holds after a later save
        // rewrites it.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // Rewrites keep it private.
        save("Password", "hunter3");
        QCOMPARE(::stat(QFile::encodeName(SettingsFilePath(kSettingsApp)).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(saved("Password"), QStringLiteral("hunter3"));
    }

    // Focus given by Tab selects the whole user name, so the first key replaces it.
    void focusSelectsTheWholeText() {
        save("User", "someone@example.com");
        MessageBoxRecorder boxes;
        auto form = loaded();
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->txtSearch->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), form->txtSearch);
        form->Text1->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(form->Text1->selectedText(), QStringLiteral("someone@example.com"));
        QTest::keyClicks(form->Text1, "x");
        QCOMPARE(form->Text1->text(), QStringLiteral("x"));
        // Focus given by the program selects as well; keys typed at once replace the text.
        form->Text2->setText("old password");
        form->txtSearch->setFocus();
        form->Text2->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(form->Text2, "new");
        // If a deferred selection ran now, it would select "new" and "er" would replace it.
        // "newer" shows the selection happens only once, on focus.
        QCoreApplication::processEvents();
        QTest::keyClicks(form->Text2, "er");
        QCOMPARE(form->Text2->text(), QStringLiteral("newer"));
    }

    void aFailingStepIsReportedAndStartUpGoesOn() {
        // A hand cursor file that is no picture: its load (step 110) fails, the rest still runs.
        QFile f(programFolder_.filePath("HAND-M.CUR"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a cursor");
        f.close();
        save("FolderOption", "4");
        MessageBoxRecorder boxes;
        auto form = loaded();
        // One error box, whose text names Form1's Form_Load and the failing step's label.
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Application Error"));
        QVERIFY2(
            boxes.boxes.first().text.contains("\r\nin Brackenloom11/7/2013.Form1.Form_Load at line 110\r\r"),
            qPrintable(boxes.boxes.first().text));
        // Later steps still ran: folder 4 checked Option6, the columns were added, and no hand
        // cursor was set.
        QVERIFY(form->Option6->isChecked());
        QCOMPARE(form->ListView1->ColumnCount(), 6);
        QVERIFY(!form->hasMouseIcon());
    }

    // The product page is the README beside the program, a local file: no address that may not resolve.
    void oneStartInAHundredOpensTheProductPage() {
        MessageBoxRecorder boxes;
        const QString readme = programFolder_.filePath("README.md");
        QFile::remove(readme);
        // A draw of 7 opens the page, but only when README.md exists.
        Platform::SetDraw([] { return 7; });
        loaded();
        QVERIFY(started_.isEmpty()); // no README shipped: nothing to open
        QFile f(readme);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        loaded();
        QCOMPARE(started_.size(), 1);
        // Opened with xdg-open and the README's path as its only argument.
        QCOMPARE(started_.first().first, QStringLiteral("xdg-open"));
        QCOMPARE(started_.first().second, QStringList{readme});
        // A draw of 8 opens nothing, so started_ keeps its single entry.
        Platform::SetDraw([] { return 8; });
        loaded();
        QCOMPARE(started_.size(), 1);
        QVERIFY(boxes.boxes.isEmpty());
        // An empty draw restores the real one, whose values must stay within 1 to 100. It is then
        // fixed at 1 again for the tests that follow.
        Platform::SetDraw({});
        for (int i = 0; i < 1000; ++i) {
            const int n = Platform::DrawOneToHundred();
            QVERIFY(n >= 1 && n <= 100);
        }
        Platform::SetDraw([] { return 1; });
    }

    void closingEndsTheProgram() {
        MessageBoxRecorder boxes;
        auto form = loaded();
        form->show();
        exits_.clear();
        form->close();
        // Closing the window asks for exactly one exit, with code 0.
        QCOMPARE(exits_, (QList<int>{0}));
    }
};

// Creates the application object and runs each private slot in order, with init before each one.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
