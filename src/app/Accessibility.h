#pragma once

class Form1;

// What a screen reader learns of the windows beyond Qt's own widgets: the main window as a window and
// the progress bar that draws itself. Called before the main window builds its controls, so that no
// control is ever described without them.
void InstallAccessibleInterfaces();

// Names the main window's controls as a sighted user reads them: the login boxes after their labels.
void NameForScreenReaders(Form1& form);
