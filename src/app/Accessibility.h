#pragma once

// What a screen reader learns of the windows beyond Qt's own widgets: the main window as a window and
// the progress bar that draws itself. Called before the main window builds its controls, so that no
// control is ever described without them.
void InstallAccessibleInterfaces();
