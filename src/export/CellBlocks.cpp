/*
 * Gathers cells in add, counting waiting rows, the rightmost column and the characters of texts
 * and record lines, and writes them through the sink when a new row would pass a limit, or at
 * flush. write makes one block call and, when it fails, tries each cell alone, reporting failures
 * to the running ErrorTrap or throwing them outside one.
 */
#include "CellBlocks.h"

#include "ErrorTrap.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace Spreadsheet {

void ThrowProgramGone(const QString& description) {
    if (ErrorTrap* trap = ErrorTrap::Running())
        trap->stop();
    throw ProgramGone(description);
}

void CellBlocks::add(PendingCell cell) {
    if (gone_)
        return;
    if (!cells_.empty()) {
        const int top = cells_.front().row;
        const int last = cells_.back().row;
        // Limits are checked only when a row starts, so a row is not split here. With rows 10 to
        // 11 waiting and column 8 the rightmost, a cell at row 12, column 5 gives an area of 3 * 8
        // = 24.
        if (cell.row != last) {
            const qsizetype area = qsizetype(cell.row - top + 1) * std::max(right_, cell.column);
            if (rows_ >= limits_.rows || chars_ >= limits_.chars || area > limits_.cells)
                flush();
        } else if (cell.column > right_ && rows_ > 1 &&
                   qsizetype(last - top + 1) * cell.column > limits_.cells) {
            // A wide row: the rows above it go first, and it goes on as a block of its own.
            const auto rowStart = std::find_if(cells_.begin(), cells_.end(),
                                               [last](const PendingCell& c) { return c.row == last; });
            // With rows 1 to 3 waiting, a cell at row 3, column 6000 gives 3 * 6000 = 18000 >
            // 16384, so rows 1 and 2 are written and row 3 stays.
            write(size_t(rowStart - cells_.begin()));
        }
        if (gone_)
            return;
    }
    int label = 0;
    const ErrorTrap* trap = ErrorTrap::Running(&label);
    // A new origin for each row and each change of handler; its record lines wait with the cells
    // and count toward the character limit.
    if (origins_.empty() || origins_.back().row != cell.row || origins_.back().trap != trap) {
        origins_.push_back({trap, trap ? trap->extraText() : QString(), cell.row});
        chars_ += origins_.back().extra.size();
    }
    if (cells_.empty() || cells_.back().row != cell.row)
        ++rows_;
    cell.label = label;
    cell.origin = int(origins_.size() - 1);
    chars_ += cell.text.size();
    right_ = std::max(right_, cell.column);
    cells_.push_back(std::move(cell));
}

void CellBlocks::flush() {
    write(cells_.size());
}

void CellBlocks::write(size_t count) {
    if (count == 0 || gone_)
        return;
    std::vector<PendingCell> block(std::make_move_iterator(cells_.begin()),
                                   std::make_move_iterator(cells_.begin() + qsizetype(count)));
    cells_.erase(cells_.begin(), cells_.begin() + qsizetype(count));
    // What stays is at most the row being written.
    rows_ = cells_.empty() ? 0 : 1;
    right_ = 0;
    chars_ = 0;
    for (const PendingCell& c : cells_) {
        right_ = std::max(right_, c.column);
        chars_ += c.text.size();
    }

    std::optional<AppError> unreported; // a failure outside every handler, thrown to the caller
    // A ProgramGone drops every waiting cell. Inside a handler, a cell its own step added is
    // reported later as that step with its row's record lines, otherwise the running step reports
    // it; outside any handler only the first failure is kept.
    auto fail = [&](const PendingCell& cell, const AppError& error, bool programGone) {
        if (programGone) {
            gone_ = true;
            cells_.clear();
        }
        int label = 0;
        ErrorTrap* running = ErrorTrap::Running(&label);
        if (!running) {
            if (!unreported)
                unreported = error;
            return;
        }
        if (programGone)
            running->stop();
        const Origin& origin = origins_[size_t(cell.origin)];
        if (origin.trap == running)
            running->reportLater(cell.label, error.description(), origin.extra);
        else // written by a handler that has ended: this step reports it
            running->report(label, error.description());
    };
    auto describe = [] { return AppError(ErrorNumber::ObjectDefinedError, DescribeCurrentException()); };

    try {
        sink_.writeBlock(block);
    } catch (const ProgramGone& gone) {
        fail(block.front(), gone, true);
    } catch (...) {
        for (const PendingCell& cell : block) {
            try {
                sink_.writeCell(cell);
            } catch (const ProgramGone& gone) {
                fail(cell, gone, true);
                break;
            } catch (const AppError& error) {
                fail(cell, error, false);
            } catch (...) {
                fail(cell, describe(), false);
            }
        }
    }
    // Waiting cells index into origins_, so it is cleared only when none remain.
    if (cells_.empty())
        origins_.clear();
    // Thrown only after every cell was tried; a gone program stays a ProgramGone.
    if (unreported) {
        if (gone_)
            throw ProgramGone(unreported->description());
        throw AppError(*unreported);
    }
}

} // namespace Spreadsheet
