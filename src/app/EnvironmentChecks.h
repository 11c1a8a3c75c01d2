#pragma once
#include <QString>

// Start-up's online check: one ping of a public host; warns when no reply comes back.
void CheckOnline();

// Runs a command line with its standard output captured and returns all it printed, or the
// capture failure text when it cannot be started.
QString GetCommandOutput(const QString& commandLine);
