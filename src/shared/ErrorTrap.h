#pragma once
#include "AppError.h"

#include <QString>
#include <functional>

// The error trap of a handler whose statements carry line labels. An error in a step shows the
// common error report and the handler goes on with the next step; a failing if-test runs its body.
//
//   ErrorTrap trap{"Form1", "Form_Load"};
//   trap(102, [&] { CenterForm(*this); });
//   if (trap.test(108, [&] { return FileExists(p); }))
//       trap(110, [&] { ... });
class ErrorTrap {
public:
    ErrorTrap(QString objectName, QString procedureName);

    // Runs one step; returns false when it failed (the report has been shown by then).
    bool operator()(int label, const std::function<void()>& step);

    // The test of an if-statement: its value, or true when the test itself failed.
    bool test(int label, const std::function<bool()>& condition);

    // Extra lines appended to the report (the export names the record being written).
    void setExtraText(std::function<QString()> extra) { extra_ = std::move(extra); }

    // Shows the report for an error caught outside operator() / test().
    void report(int label, const QString& description);

    // The trap whose step is running on this thread (the innermost) and that step's label; nullptr
    // outside every step. Work a step hands on to finish later (the spreadsheet writes cells in blocks)
    // keeps the label and extraText() of the step it came from, to report a failure as that step's.
    static ErrorTrap* Running(int* label = nullptr);
    QString extraText() const { return extra_ ? extra_() : QString(); }
    // The report of a step that failed after it ran, with the extra lines it had then.
    void reportLater(int label, const QString& description, const QString& extraText);

    // Ends the handler after an error that leaves its later steps nothing to work on (the spreadsheet
    // program is gone): they no longer run, and its if-tests read false.
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    int errorCount() const { return errors_; }

    // For tests: called with the place and label of every step and if-test before it runs (empty: none).
    static void SetStepObserver(std::function<void(const QString& place, int label)> observer);

private:
    QString place_;
    std::function<QString()> extra_;
    int errors_ = 0;
    bool stopped_ = false;
};

// The report's text for one error, exactly as the box shows it.
QString ErrorReportText(const QString& description, const QString& place, int label);

// Where users send screenshots of error reports.
inline const QString kSupportAddress = QStringLiteral("support@brackenloom.example");

// The description of whatever was thrown inside a step.
QString DescribeCurrentException();
