#pragma once

// Windows-1252's C1 block (bytes 0x80-0x9F), which mail labelled Latin-1 and numeric references in
// HTML use as if it were Unicode. The block leaves five bytes undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D): each caller says what they become.
inline constexpr char16_t kWindows1252C1[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The character of a byte 0x80-0x9F, or undefined for the five the code page leaves out.
constexpr char16_t Windows1252C1(unsigned byte, char16_t undefined) {
    const char16_t c = kWindows1252C1[byte - 0x80];
    return c ? c : undefined;
}
