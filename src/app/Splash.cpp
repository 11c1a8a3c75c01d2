#include "Splash.h"

// Not built yet: start-up goes on without a start screen.
void SplashShow() {}
