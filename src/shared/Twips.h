#pragma once
#include <QRect>
#include <cmath>

// Layouts are given in twips: 1440 to the inch, 15 to a (logical) pixel at 96 dots per inch.
constexpr int kTwipsPerPixel = 15;
inline int TwipsToPixels(double twips) {
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}
inline int PixelsToTwips(int pixels) {
    return pixels * kTwipsPerPixel;
}
inline QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}
