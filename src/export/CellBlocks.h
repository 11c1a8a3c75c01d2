#pragma once
// Cells on their way into a spreadsheet program in blocks of rows: one call carries many cells, so
// the calls grow with the blocks, not the cells. Each cell remembers the handler step that wrote it
// (its label, and the record lines of its row); a block that fails is written again cell by cell, and
// a cell that still fails is reported as that step. When the program has ended, one report names the
// first cell that did not reach it, and the handler stops.
#include "AppError.h"

#include <QString>
#include <vector>

class ErrorTrap;

namespace Spreadsheet {

struct PendingCell {
    int row = 0;
    int column = 0;
    bool date = false;
    QString text;      // a text cell's text; a date cell's number format
    double serial = 0; // a date cell's day number
    int label = 0;     // the step that wrote it
    int origin = 0;    // which step context (CellBlocks' own index)
};

// The spreadsheet program has ended, or the connection to it broke: no later call can succeed.
class ProgramGone : public AppError {
public:
    explicit ProgramGone(QString description)
        : AppError(kNumber, std::move(description), QStringLiteral("Excel")) {}
    static constexpr long kNumber = 462; // "The remote server machine does not exist or is unavailable"
};

// Ends the running handler (ErrorTrap::stop) and throws ProgramGone, which its step then reports.
[[noreturn]] void ThrowProgramGone(const QString& description);

// The program's side. Each throws AppError, or ProgramGone.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    // One block: cells in the order they were written (rows from the top, each from the left).
    virtual void writeBlock(const std::vector<PendingCell>& cells) = 0;
    virtual void writeCell(const PendingCell& cell) = 0;
};

class CellBlocks {
public:
    struct Limits {
        int rows = 256;            // rows holding cells
        qsizetype cells = 16384;   // cells of the block's rectangle, empty ones included
        qsizetype chars = 4 << 20; // text waiting, record lines included
    };
    explicit CellBlocks(BlockSink& sink) : CellBlocks(sink, Limits{}) {}
    CellBlocks(BlockSink& sink, Limits limits) : sink_(sink), limits_(limits) {}

    // Takes a cell (row and column not before the last one's); writes the rows before it first when
    // the block is full.
    void add(PendingCell cell);
    // Writes every waiting cell. Failures are reported as the steps that wrote the cells; outside a
    // handler the first failure is thrown.
    void flush();
    // The program has ended: nothing more is written.
    bool gone() const { return gone_; }

private:
    struct Origin {
        const ErrorTrap* trap;
        QString extra; // the record lines as they read when the row was written
        int row;
    };
    void write(size_t count);
    bool fails(const PendingCell& cell, const QString& description, bool programGone, QString& unreported);

    BlockSink& sink_;
    Limits limits_;
    std::vector<PendingCell> cells_;
    std::vector<Origin> origins_;
    qsizetype chars_ = 0;
    int rows_ = 0;  // rows of cells_ holding cells
    int right_ = 0; // rightmost column in cells_
    bool gone_ = false;
};

} // namespace Spreadsheet
