#include "Skin.h"

// Not built yet: without a skin the window keeps its white design colours.
void ApplySkin(Form1&) {}
