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

    int errorCount() const { return errors_; }

    // For tests: called with the place and label of every step and if-test before it runs (empty: none).
    static void SetStepObserver(std::function<void(const QString& place, int label)> observer);

private:
    QString place_;
    std::function<QString()> extra_;
    int errors_ = 0;
};

// The report's text for one error, exactly as the box shows it.
QString ErrorReportText(const QString& description, const QString& place, int label);

// Where users send screenshots of error reports.
inline const QString kSupportAddress = QStringLiteral("support@brackenloom.example");

// The description of whatever was thrown inside a step.
QString DescribeCurrentException();
