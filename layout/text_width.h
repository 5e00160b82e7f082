// How wide a text is drawn: the advance widths of DejaVu Sans, the first font
// the pictures ask for, as headless Chromium and librsvg lay it out. Layouts
// make room for labels and names from these, and the browser test holds them
// to the boxes a browser renders.
#pragma once

#include <cstdint>
#include <string_view>

// Font sizes of the picture, in pixels.
inline constexpr double kDrawLabelFont = 11;  // transition labels and state names
inline constexpr double kDrawSmallFont = 10;  // "runs ...", frame titles, the legend

// Above and below the baseline, in font sizes: the box a browser gives a line of text.
inline constexpr double kDrawTextAscent = 0.93;
inline constexpr double kDrawTextDescent = 0.24;

// The width of `text` at `font_size` pixels: the sum of its characters'
// advances, without kerning (which only narrows), so never less than what is
// drawn. Bytes that are not UTF-8 and control characters count as U+FFFD, as
// the writers draw them.
double draw_text_width(std::string_view text, double font_size, bool bold = false);

// The next character of `text` from `at`, which moves past it: U+FFFD for a
// byte that does not start a well-formed UTF-8 sequence (and for a
// surrogate, an overlong form or a value past U+10FFFF).
char32_t draw_next_char(std::string_view text, std::size_t& at);
