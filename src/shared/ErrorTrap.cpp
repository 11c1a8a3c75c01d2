/*
 * Runs a handler's labelled steps so that any exception becomes the common error report and the
 * handler carries on. Each step or test first calls the optional test observer, then marks itself
 * as this thread's running step through a scope that restores the outer step when it ends, so that
 * handlers nested by a yield unwind in order. A stopped trap runs nothing. Every report adds to
 * errorCount() and goes through MsgBox.
 */
#include "ErrorTrap.h"

#include "MessageBoxes.h"

#include <exception>
#include <new>

QString ErrorReportText(const QString& description, const QString& place, int label) {
    return description + QStringLiteral("\r\n") + place + QStringLiteral("at line ") +
           QString::number(label) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") + kSupportAddress;
}

// Rethrows the exception being handled, so it may be called only inside a catch block. AppError
// gives its own description, bad_alloc and other std exceptions get text, and anything else reads
// as an automation error.
QString DescribeCurrentException() {
    try {
        throw;
    } catch (const AppError& e) {
        return e.description();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Automation error");
    }
}

namespace {
std::function<void(const QString&, int)>& StepObserver() {
    static std::function<void(const QString&, int)> observer;
    return observer;
}

struct RunningStep {
    ErrorTrap* trap = nullptr;
    int label = 0;
};
// Per thread, so a step on a worker thread never sees the window thread's step.
thread_local RunningStep running;

// Marks a step as running for as long as it runs; steps nest when a yield runs another handler.
class StepScope {
public:
    // Saves the enclosing step before replacing it; the destructor puts it back even when the step
    // throws.
    StepScope(ErrorTrap* trap, int label) : outer_(running) { running = {trap, label}; }
    ~StepScope() { running = outer_; }
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;

private:
    RunningStep outer_;
};
} // namespace

ErrorTrap* ErrorTrap::Running(int* label) {
    if (label)
        *label = running.label;
    return running.trap;
}

void ErrorTrap::SetStepObserver(std::function<void(const QString& place, int label)> observer) {
    StepObserver() = std::move(observer);
}

ErrorTrap::ErrorTrap(QString objectName, QString procedureName)
    : place_(QStringLiteral("in Brackenloom11/7/2013.") + objectName + QLatin1Char('.') + procedureName +
             QLatin1Char(' ')) {}

void ErrorTrap::report(int label, const QString& description) {
    reportLater(label, description, extraText());
}

void ErrorTrap::reportLater(int label, const QString& description, const QString& extraText) {
    ++errors_;
    MsgBox(ErrorReportText(description, place_, label) + extraText, MsgStyle::OkOnly | MsgStyle::Exclamation,
           QStringLiteral("Application Error"));
}

bool ErrorTrap::operator()(int label, const std::function<void()>& step) {
    if (stopped_)
        return false;
    if (StepObserver())
        StepObserver()(place_, label);
    const StepScope scope(this, label);
    try {
        step();
        return true;
    } catch (...) {
        report(label, DescribeCurrentException());
        return false;
    }
}

bool ErrorTrap::test(int label, const std::function<bool()>& condition) {
    if (stopped_)
        return false;
    if (StepObserver())
        StepObserver()(place_, label);
    const StepScope scope(this, label);
    try {
        return condition();
    } catch (...) {
        report(label, DescribeCurrentException());
        // A test that throws counts as true, so its body runs after the report, just as a failed
        // step goes on to the next one.
        return true;
    }
}
