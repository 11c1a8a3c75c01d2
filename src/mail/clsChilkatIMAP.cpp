#include "clsChilkatIMAP.h"

#include "MessageBoxes.h"

// Placeholder until the session lands.
clsChilkatIMAP::clsChilkatIMAP() = default;
clsChilkatIMAP::~clsChilkatIMAP() = default;
void clsChilkatIMAP::GetLastError() { MsgBox(QStringLiteral("Invalid login.")); }
bool clsChilkatIMAP::Connect() {
    GetLastError();
    return false;
}
int clsChilkatIMAP::GetTotalMessage(const QString&) { return 0; }
void clsChilkatIMAP::StartMailExtraction(const QString&) {}
void clsChilkatIMAP::attach() {}
void clsChilkatIMAP::onAbortCheck(int*) {}
void clsChilkatIMAP::onPercentDone(int) {}
void clsChilkatIMAP::LogMessage() {}
