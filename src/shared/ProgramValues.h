#pragma once
#include <QString>

// Program-wide values shared by the fetch commands and the range dialog.
extern bool ShowDoneNotice;  // at the end of a fetch, show "Done."
extern bool RangeConfirmed;  // the range dialog accepted a range with "Continue"
extern QString SavedCaption; // the fetch button's caption while it reads "Stop"
