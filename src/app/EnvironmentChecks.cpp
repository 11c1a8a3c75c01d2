#include "EnvironmentChecks.h"

// Not built yet: the online check and the output capture come with the application shell's
// finishing work.
void CheckOnline() {}

QString GetCommandOutput(const QString&) {
    return {};
}
