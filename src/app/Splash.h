#pragma once

// The start screen: shows the first picture of the "Splash" folder for 4 seconds, unless hidden.
void SplashShow();
