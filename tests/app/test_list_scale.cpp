#include "ReportListView.h"

#include <QApplication>
#include <QHeaderView>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QtTest>

// The message list with many rows, some holding bodies of megabytes: rows are added one by one
// with a yield after each, as a fetch adds them, and the list must keep up and keep every text.
class ListScaleTest : public QObject {
    Q_OBJECT

    static QString BigBody() {
        QString big;
        for (int i = 0; i < 100000; ++i)
            big += QStringLiteral("line %1 of a long body\r\n").arg(i);
        return big; // about 2.5 million characters
    }

private Q_SLOTS:
    // A cell is drawn from only the head of its text; what shows must be what the whole text shows
    // (the same characters and the ellipsis), whatever the characters' widths.
    void aCellDrawsAsItsWholeTextWould_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("Hello");
        QTest::newRow("just over a column") << QStringLiteral("x").repeated(60);
        QTest::newRow("narrowest letters") << QStringLiteral("il.").repeated(1000);
        QTest::newRow("wide letters") << QStringLiteral("WM").repeated(1500);
        QTest::newRow("words and line breaks") << QStringLiteral("a word\r\nthen\tmore ").repeated(300);
        QTest::newRow("spaces") << QStringLiteral(" ").repeated(500) + QStringLiteral("end");
    }
    void aCellDrawsAsItsWholeTextWould() {
        QFETCH(QString, text);
        // The reference draws the whole text, made single-line the same way.
        class WholeText : public QStyledItemDelegate {
        public:
            using QStyledItemDelegate::QStyledItemDelegate;
            QString displayText(const QVariant& v, const QLocale&) const override {
                QString t = v.toString();
                for (QChar& c : t)
                    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
                        c = QLatin1Char(' ');
                return t;
            }
        };
        ReportListView list;
        QTreeWidget reference;
        reference.setRootIsDecorated(false);
        reference.setUniformRowHeights(true);
        reference.setAllColumnsShowFocus(true);
        reference.header()->setStretchLastSection(false);
        reference.setItemDelegate(new WholeText(&reference));
        for (QTreeWidget* view : {static_cast<QTreeWidget*>(&list), &reference}) {
            view->setColumnCount(2);
            view->setColumnWidth(0, 100);
            view->setColumnWidth(1, 300);
            view->resize(440, 120);
            auto* item = new QTreeWidgetItem({text, text});
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Checked);
            view->addTopLevelItem(item);
            view->show();
        }
        QTRY_VERIFY(list.visualItemRect(list.topLevelItem(0)).isValid());
        QCOMPARE(list.viewport()->grab().toImage(), reference.viewport()->grab().toImage());
    }

    void twentyThousandRowsWithLargeBodies() {
        ReportListView list;
        for (const char* t : {"Received Date", "From", "From Name", "From Address", "Subject", "Body"})
            list.AddColumn(QString::fromLatin1(t));
        for (int c = 1; c <= 6; ++c)
            list.SetColumnWidthTwips(c, c == 6 ? 4500 : 1500);
        list.resize(520, 400);
        list.show();
        const QString big = BigBody();

        QElapsedTimer total;
        total.start();
        qint64 worstYield = 0;
        for (int i = 1; i <= 20000; ++i) {
            const int n = list.AddRow(QStringLiteral("row %1").arg(i));
            QCOMPARE(n, i);
            for (int k = 1; k <= 4; ++k)
                list.SetSubItem(n, k, QStringLiteral("cell %1.%2").arg(n).arg(k));
            list.SetSubItem(n, 5, i % 100 == 0 ? big : QStringLiteral("body %1").arg(i));
            list.SetChecked(n, true);
            QElapsedTimer y;
            y.start();
            QCoreApplication::processEvents();
            worstYield = std::max(worstYield, y.elapsed());
            if (i == 1) // the first row becomes visible without waiting for more
                QTRY_VERIFY_WITH_TIMEOUT(list.visualItemRect(list.topLevelItem(0)).isValid(), 10000);
        }
        const qint64 fillMs = total.elapsed();
        qInfo("20000 rows with a yield each: %lld ms, worst yield %lld ms", fillMs, worstYield);
        // Laying out and repainting the whole list for each row took many minutes here; a second or
        // two is usual. The bounds only tell those apart, so a loaded machine cannot miss them.
        QVERIFY2(fillMs < 120000, qPrintable(QString::number(fillMs)));
        QVERIFY2(worstYield < 5000, qPrintable(QString::number(worstYield)));

        // Whole texts kept, and shared with the caller rather than copied.
        QCOMPARE(list.SubItem(100, 5).size(), big.size());
        QCOMPARE(list.SubItem(100, 5).constData(), big.constData());
        QVERIFY(list.Checked(20000));

        // Every row is reachable once the gathered layout has run, a moment after the last one.
        QTreeWidgetItem* last = list.topLevelItem(19999);
        QTRY_VERIFY_WITH_TIMEOUT((list.scrollToItem(last), list.visualItemRect(last).isValid()), 10000);
        QVERIFY(list.verticalScrollBar()->maximum() > 19000);
        // Asking for a row directly lays out what is still pending, without waiting.
        QCOMPARE(list.AddRow(QStringLiteral("one more")), 20001);
        list.scrollTo(list.model()->index(20000, 0));
        QVERIFY(list.visualItemRect(list.topLevelItem(20000)).isValid());

        // Screens full of large bodies repaint quickly.
        QElapsedTimer paint;
        qint64 worstFrame = 0;
        for (int r = 99; r < 20000; r += 400) {
            paint.restart();
            list.scrollToItem(list.topLevelItem(r), QAbstractItemView::PositionAtCenter);
            list.viewport()->repaint();
            worstFrame = std::max(worstFrame, paint.elapsed());
        }
        qInfo("worst repaint around a large body: %lld ms", worstFrame);
        QVERIFY2(worstFrame < 5000, qPrintable(QString::number(worstFrame))); // laying out all rows: far more
    }
};

QTEST_MAIN(ListScaleTest)
#include "test_list_scale.moc"
