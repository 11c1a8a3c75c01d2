#pragma once
#include <QString>

// Lenient reading of a number typed in a box: blanks anywhere are skipped, then the longest leading
// number is taken (sign, digits, a period as decimal point whatever the locale, an exponent), or
// "&H"/"&O" followed by hexadecimal or octal digits. Reading stops at the first other character;
// a text that does not begin with a number reads as 0.
double ReadNumber(const QString& text);

// The value rounded to the nearest whole number, a half going to the even neighbour.
// Throws AppError "Overflow" when the result does not fit a 32-bit signed integer.
int RoundToInt32(double value);
