/*
 * Defines the shared flags and caption, starting false and empty.
 */
#include "ProgramValues.h"

bool ShowDoneNotice = false;
bool RangeConfirmed = false;
QString SavedCaption;
