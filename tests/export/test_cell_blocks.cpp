#include "CellBlocks.h"
#include "ErrorTrap.h"
#include "MessageBoxRecorder.h"

#include <QSet>
#include <QtTest>

// Cells on their way in blocks, against a program of the test's own that can refuse cells or end.
using Spreadsheet::PendingCell;

namespace {
using Cell = QPair<int, int>; // (row, column)

class FakeProgram : public Spreadsheet::BlockSink {
public:
    QList<QList<Cell>> blocks; // the blocks it took
    QList<Cell> singles;       // the cells it was given one by one
    QSet<Cell> refused;
    int goneAtBlock = -1; // the program ends when this block comes

    void writeBlock(const std::vector<PendingCell>& cells) override {
        if (blocks.size() == goneAtBlock)
            Spreadsheet::ThrowProgramGone(QStringLiteral("gone"));
        QList<Cell> block;
        for (const PendingCell& c : cells)
            block << Cell{c.row, c.column};
        for (const Cell& c : block)
            if (refused.contains(c))
                throw AppError(1004, QStringLiteral("refused"));
        blocks << block;
    }
    void writeCell(const PendingCell& c) override {
        if (refused.contains({c.row, c.column}))
            throw AppError(1004, QStringLiteral("cell %1,%2 refused").arg(c.row).arg(c.column));
        singles << Cell{c.row, c.column};
    }
};

// The export's shape: list row j fills sheet row j + 1, three cells per row at labels 161-163, then a
// flush (the auto-fit) and "Done.". The report's extra lines name the list row being written.
QStringList Export(FakeProgram& program, int rows, Spreadsheet::CellBlocks::Limits limits, QStringList* ran) {
    MessageBoxRecorder boxes;
    ErrorTrap trap{QStringLiteral("Form1"), QStringLiteral("PushButton7_Click")};
    int j = 0;
    trap.setExtraText([&j] { return QStringLiteral("\rrecord %1").arg(j); });
    Spreadsheet::CellBlocks blocks(program, limits);
    for (j = 1; j <= rows; ++j)
        for (int k = 1; k <= 3; ++k)
            trap(160 + k, [&] {
                *ran << QStringLiteral("%1,%2").arg(j + 1).arg(k);
                blocks.add({j + 1, k, false, QStringLiteral("text")});
            });
    j = 0;
    trap(180, [&] { blocks.flush(); });
    trap(188, [&] { MsgBox(QStringLiteral("Done.")); });
    return boxes.texts();
}

QString Report(int label, int record) {
    return QStringLiteral("at line %1\r\r").arg(label) +
           QStringLiteral("Please email screenshot of this message to ") + kSupportAddress +
           QStringLiteral("\rrecord %1").arg(record);
}
} // namespace

class CellBlocksTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void blocksFollowTheLimits_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("rowLimit");
        QTest::addColumn<int>("cellLimit");
        QTest::addColumn<QList<int>>("blockRows"); // rows per block written
        QTest::newRow("one block") << 4 << 10 << 100 << QList<int>{4};
        QTest::newRow("by rows") << 5 << 2 << 100 << QList<int>{2, 2, 1};
        QTest::newRow("by rectangle") << 5 << 10 << 6 << QList<int>{2, 2, 1};
    }
    void blocksFollowTheLimits() {
        QFETCH(int, rows);
        QFETCH(int, rowLimit);
        QFETCH(int, cellLimit);
        QFETCH(QList<int>, blockRows);
        FakeProgram program;
        QStringList ran;
        QCOMPARE(Export(program, rows, {rowLimit, cellLimit, 1 << 20}, &ran), QStringList{"Done."});
        QList<int> got;
        QList<Cell> all, expected;
        for (const QList<Cell>& block : program.blocks) {
            got << int(block.size() / 3);
            all += block;
        }
        for (int row = 2; row <= rows + 1; ++row)
            expected << Cell{row, 1} << Cell{row, 2} << Cell{row, 3};
        QCOMPARE(got, blockRows);
        QCOMPARE(all, expected); // every cell once, in order
        QVERIFY(program.singles.isEmpty());
    }

    // A row wider than the block's rectangle allows sends the rows above it first.
    void wideRowGoesOnAlone() {
        FakeProgram program;
        Spreadsheet::CellBlocks blocks(program, {10, 8, 1 << 20});
        for (int row = 1; row <= 2; ++row)
            for (int column = 1; column <= (row == 1 ? 2 : 6); ++column)
                blocks.add({row, column, false, QStringLiteral("x")});
        blocks.flush();
        QCOMPARE(program.blocks.size(), 2);
        QCOMPARE(program.blocks[0], (QList<Cell>{{1, 1}, {1, 2}}));
        QCOMPARE(program.blocks[1].size(), 6);
    }

    // A refused cell is found by writing its block again cell by cell; it is reported as the step
    // that wrote it, with its own record, though the block went later.
    void refusedCellIsReportedAsItsStep() {
        FakeProgram program;
        program.refused = {{3, 2}};
        QStringList ran;
        const QStringList boxes = Export(program, 5, {2, 100, 1 << 20}, &ran);
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes[0].endsWith(Report(162, 2)), qPrintable(boxes[0]));
        QVERIFY(boxes[0].startsWith(QStringLiteral("cell 3,2 refused")));
        QCOMPARE(boxes[1], QStringLiteral("Done."));
        QCOMPARE(program.singles.size(), 5); // the rest of its block still got there
    }

    // The program ends: one report, naming the first row that did not get there; nothing after it runs.
    void programGoneStopsTheHandler() {
        FakeProgram program;
        program.goneAtBlock = 1;
        QStringList ran;
        const QStringList boxes = Export(program, 5, {2, 100, 1 << 20}, &ran);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].startsWith(QStringLiteral("gone\r\n")) && boxes[0].endsWith(Report(161, 3)),
                 qPrintable(boxes[0]));
        QCOMPARE(ran.last(), QStringLiteral("6,1")); // the step that found the program gone was the last
        QCOMPARE(program.blocks.size(), 1);
    }

    void outsideAHandlerTheFailureIsThrown() {
        FakeProgram program;
        program.refused = {{1, 1}};
        Spreadsheet::CellBlocks blocks(program);
        blocks.add({1, 1, false, QStringLiteral("x")});
        QVERIFY_THROWS_EXCEPTION(AppError, blocks.flush());
    }
};

QTEST_GUILESS_MAIN(CellBlocksTest)
#include "test_cell_blocks.moc"
