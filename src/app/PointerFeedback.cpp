#include "Form1.h"

// Not built yet: the hover rules of the window's controls.
void Form1::InstallPointerFeedback() {}
