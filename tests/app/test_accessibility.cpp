#include "MessageBoxRecorder.h"
#include "Platform.h"
#include "Form1.h"
#include "Form2.h"

#include <QAccessibleValueInterface>
#include <QtGui/private/qguiapplication_p.h>
#include <QtTest>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {
QAccessibleInterface* Of(QObject* o) {
    return QAccessible::queryAccessibleInterface(o);
}
// What a screen reader is told of an element: its role, its name and a value with its range.
QString Reading(QAccessibleInterface* i) {
    QString s = QMetaEnum::fromType<QAccessible::Role>().valueToKey(i->role()) +
                (" " + i->text(QAccessible::Name).left(1000));
    if (const QAccessibleValueInterface* v = i->valueInterface())
        s += QStringLiteral(" %1 in %2..%3")
                 .arg(v->currentValue().toInt())
                 .arg(v->minimumValue().toInt())
                 .arg(v->maximumValue().toInt());
    return s;
}
QList<QPair<int, bool>> heard; // rows whose check mark a screen reader heard change, and the mark
void Listen(QAccessibleEvent* e) {
    if (e->type() == QAccessible::StateChanged &&
        static_cast<QAccessibleStateChangeEvent*>(e)->changedStates().checked)
        heard.append({e->accessibleInterface()->tableCellInterface()->rowIndex(),
                      e->accessibleInterface()->state().checked});
}
} // namespace

// What a screen reader learns of the windows, asked in process through Qt's accessibility interfaces.
class AccessibilityTest : public QObject {
    Q_OBJECT
    MessageBoxRecorder boxes_;

private Q_SLOTS:
    void initTestCase() {
        Platform::SetProgramFolder(QDir::tempPath()); // no skin, pointer or pictures beside the program
        Platform::SetDraw([] { return 1; });          // never the product page
        // As a screen reader's start does; offscreen nothing else turns accessibility on.
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    }

    void controlsReadAsTheScreenShowsThem() {
        Form1 form;
        form.Form_Load();
        form.ProgressBar1->setMax(16);
        form.ProgressBar1->setValue(3);
        form.ProgressBar1->setText("Reading mail 3 of 16");
        form.ListView1->AddRow(
            "1/2/2024", {"a", "b", "c", "d", "Dear Ann,\r\nthe minutes:\t" + QString(3'000'000, 'z')}, false);
        QAccessibleInterface* list = Of(form.ListView1);
        QTRY_COMPARE(list->tableInterface()->rowCount(), 1); // once the row is laid out
        QAccessibleInterface* login = Of(form.Frame5);
        QList<std::pair<QAccessibleInterface*, QString>> rows = {
            {Of(&form), "Window Brackenloom"},
            {Of(form.ProgressBar1), "ProgressBar Reading mail 3 of 16 3 in 0..16"},
            {login->child(0), "StaticText Username:"}, // each label just before its box, as the eye reads
            {login->child(1), "EditableText Username:"},
            {login->child(2), "StaticText Password:"},
            {login->child(3), "EditableText Password:"},
            {list, "Tree Messages"},
            {list->tableInterface()->cellAt(0, 5),
             "TreeItem Dear Ann,  the minutes: " + QString(ReportListView::kDrawnChars - 24, 'z')},
        };
        QStringList read;
        Form2& dialog = Form2::Instance();
        dialog.setMaxMessage(250);
        QTimer::singleShot(0, [&] { // read while the dialog shows
            rows += {{Of(&dialog), "Dialog Get Some Emails"},
                     {Of(dialog.Text1[0]), "EditableText From:"},
                     {Of(dialog.Text1[1]), "EditableText To (Max of 250)"}};
            for (const auto& [iface, expected] : rows)
                read << Reading(iface);
            dialog.close();
        });
        dialog.Show(&form);
        for (qsizetype i = 0; i < rows.size(); ++i)
            QCOMPARE(read.value(i), rows[i].second);
    }

    void checkMarkChangesAreAnnounced() {
        Form1 form;
        form.Form_Load();
        for (int i = 0; i < 3; ++i)
            form.ListView1->AddRow(QString::number(i), {}, false);
        form.ListView1->setCurrentIndex(form.ListView1->model()->index(1, 0));
        const struct {
            const char* how;
            std::function<void()> act;
            QList<QPair<int, bool>> rows;
        } steps[] = {
            {"Space", [&] { QTest::keyClick(form.ListView1, Qt::Key_Space); }, {{1, true}}},
            {"Select All", [&] { form.PushButton4->click(); }, {{0, true}, {2, true}}},
            {"Deselect All", [&] { form.PushButton6->click(); }, {{0, false}, {1, false}, {2, false}}},
        };
        const auto previous = QAccessible::installUpdateHandler(Listen);
        const auto restore = qScopeGuard([previous] { QAccessible::installUpdateHandler(previous); });
        for (const auto& step : steps) {
            heard.clear();
            step.act();
            QVERIFY2(heard == step.rows, step.how);
        }
    }
};

QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
