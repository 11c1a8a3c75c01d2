#include "ErrorTrap.h"
#include "Form1.h"

// "Clear List", "Select All" and "Deselect All": whole-list commands on the rows and their check
// marks. The records in EmailCollection are left alone.

void Form1::PushButton3_Click() {
    ErrorTrap trap{QStringLiteral("Form1"), QStringLiteral("PushButton3_Click")};
    trap(100, [&] { ListView1->Clear(); });
}

namespace {
void SetAllChecks(ReportListView& list, const QString& procedure, bool checked) {
    ErrorTrap trap{QStringLiteral("Form1"), procedure};
    int count = 0;
    trap(100, [&] { count = list.Count(); }); // read once when the loop starts
    for (int i = 1; i <= count; ++i)
        trap(102, [&] { list.SetChecked(i, checked); });
}
} // namespace

void Form1::PushButton4_Click() {
    SetAllChecks(*ListView1, QStringLiteral("PushButton4_Click"), true);
}

void Form1::PushButton6_Click() {
    SetAllChecks(*ListView1, QStringLiteral("PushButton6_Click"), false);
}
