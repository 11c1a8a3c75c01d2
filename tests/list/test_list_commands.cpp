/*
 * Checks the whole-list buttons on a freshly loaded Form1: PushButton4 checks every row,
 * PushButton6 unchecks every row, and PushButton3 empties the view while keeping its six columns
 * and the EmailCollection records. Rows go straight into ListView1, and a MessageBoxRecorder
 * confirms that no box appears.
 */
#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "Form1.h"
#include "EmailCollection.h"

#include <QTemporaryDir>
#include <QtTest>

// The whole-list commands, through the real buttons.
class ListCommandsTest : public QObject {
    Q_OBJECT
    QTemporaryDir config_;

    // One entry per row, numbered from 1: "x" for checked, "-" for unchecked.
    static QStringList checks(const ReportListView& list) {
        QStringList out;
        for (int i = 1; i <= list.Count(); ++i)
            out << (list.Checked(i) ? "x" : "-");
        return out;
    }
    // Each row is checked as it is added, with a body in sub-item 5.
    static void addRows(Form1& form, int n) {
        for (int i = 1; i <= n; ++i) {
            const int row = form.ListView1->AddRow(QString("row %1").arg(i));
            form.ListView1->SetSubItem(row, 5, QString("body %1").arg(i));
            form.ListView1->SetChecked(row, true);
        }
    }

private Q_SLOTS:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        Platform::SetDraw([] { return 1; });
    }

    void selectAndDeselectAll() {
        MessageBoxRecorder boxes;
        Form1 form;
        form.Form_Load();
        // On an empty list, all three buttons must leave no rows behind.
        QTest::mouseClick(form.PushButton4, Qt::LeftButton); // empty list: nothing happens
        QTest::mouseClick(form.PushButton6, Qt::LeftButton);
        QTest::mouseClick(form.PushButton3, Qt::LeftButton);
        QCOMPARE(form.ListView1->Count(), 0);

        addRows(form, 4);
        // Unchecking rows 2 and 4 gives a mixed state, so "select all" has to change some rows but
        // not all.
        form.ListView1->SetChecked(2, false);
        form.ListView1->SetChecked(4, false);
        QTest::mouseClick(form.PushButton4, Qt::LeftButton);
        QCOMPARE(checks(*form.ListView1), (QStringList{"x", "x", "x", "x"}));
        QTest::mouseClick(form.PushButton6, Qt::LeftButton);
        QCOMPARE(checks(*form.ListView1), (QStringList{"-", "-", "-", "-"}));
        QVERIFY(boxes.boxes.isEmpty());
    }

    void clearListLeavesTheRecords() {
        MessageBoxRecorder boxes;
        Form1 form;
        form.Form_Load();
        addRows(form, 3);
        // Three records with one marked subject; clearing the view must leave both the size and
        // the subject unchanged.
        EmailCollection.ReDim(3);
        EmailCollection(2).s_Subject = "kept";
        QTest::mouseClick(form.PushButton3, Qt::LeftButton);
        QCOMPARE(form.ListView1->Count(), 0);
        QCOMPARE(form.ListView1->ColumnCount(), 6);
        QCOMPARE(EmailCollection.UBound(), 3);
        QCOMPARE(EmailCollection(2).s_Subject, QStringLiteral("kept"));
        QVERIFY(boxes.boxes.isEmpty());
    }
};

QTEST_MAIN(ListCommandsTest)
#include "test_list_commands.moc"
