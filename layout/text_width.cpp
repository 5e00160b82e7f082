/*
 * Estimates the drawn width of a UTF-8 string. draw_next_char decodes one code point at a time,
 * advance gives its width in thousandths of the font size, and draw_text_width sums these and
 * scales by the font size and a bold factor. Printable ASCII and U+00A0..U+017F come from fixed
 * tables. Combining marks add nothing, East Asian wide forms take a full em, and any other code
 * point takes a fixed fallback.
 */
#include "layout/text_width.h"

namespace {

// Advances in thousandths of the font size, for U+0020 to U+007E.
constexpr std::uint16_t kAscii[95] = {
    318, 401, 460, 838, 637, 951, 780, 275, 391, 391, 500, 838, 318, 361, 318, 338, 637, 637, 637,
    637, 637, 637, 637, 637, 637, 637, 338, 338, 838, 838, 838, 531, 1000, 685, 687, 699, 771, 632,
    576, 775, 753, 295, 295, 656, 558, 863, 749, 788, 604, 788, 695, 635, 611, 733, 685, 989, 686,
    611, 686, 391, 338, 391, 838, 500, 500, 613, 635, 550, 635, 616, 353, 635, 634, 278, 278, 580,
    278, 975, 634, 612, 635, 635, 412, 522, 393, 634, 592, 818, 592, 592, 525, 637, 338, 637, 838};

// U+00A0 to U+017F: Latin-1 and Latin Extended-A.
constexpr std::uint16_t kLatin[224] = {
    318, 401, 637, 637, 637, 637, 338, 500, 500, 1000, 472, 612, 838, 0, 1000, 500, 500, 838, 401,
    401, 500, 637, 637, 318, 500, 401, 472, 612, 970, 970, 970, 531, 685, 685, 685, 685, 685, 685,
    975, 699, 632, 632, 632, 632, 295, 295, 295, 295, 775, 749, 788, 788, 788, 788, 788, 838, 788,
    733, 733, 733, 733, 611, 605, 630, 613, 613, 613, 613, 613, 613, 983, 550, 616, 616, 616, 616,
    278, 278, 278, 278, 612, 634, 612, 612, 612, 612, 612, 838, 612, 634, 634, 634, 634, 592, 635,
    592, 685, 613, 685, 613, 685, 613, 699, 550, 699, 550, 699, 550, 699, 550, 771, 635, 775, 635,
    632, 616, 632, 616, 632, 616, 632, 616, 632, 616, 775, 635, 775, 635, 775, 635, 775, 635, 753,
    634, 917, 695, 295, 278, 295, 278, 295, 278, 295, 278, 295, 278, 590, 556, 295, 278, 656, 580,
    580, 558, 278, 558, 278, 558, 375, 558, 342, 563, 285, 749, 634, 749, 634, 749, 634, 814, 749,
    634, 788, 612, 788, 612, 788, 612, 1070, 1023, 695, 412, 695, 412, 695, 412, 635, 522, 635, 522,
    635, 522, 635, 522, 611, 393, 611, 393, 611, 393, 733, 634, 733, 634, 733, 634, 733, 634, 733,
    634, 733, 634, 989, 818, 611, 592, 611, 686, 525, 686, 525, 686, 525, 353};

bool wide_char(char32_t c) {
  // East Asian wide and full-width forms take a whole em.
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

// The value is in thousandths of the font size. Giving combining marks zero makes a base letter
// with its mark measure as the base alone. U+FFFD has a width of its own because every malformed
// byte and control character is measured as it.
unsigned advance(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return kAscii[c - 0x20];
  if (c >= 0xA0 && c <= 0x17F) return kLatin[c - 0xA0];
  if (c >= 0x300 && c <= 0x36F) return 0;  // combining marks
  if (c == 0xFFFD) return 1026;
  if (wide_char(c)) return 1000;
  // Other scripts: what DejaVu Sans or a fallback font draws, at most about this.
  return 850;
}

}  // namespace

char32_t draw_next_char(std::string_view s, std::size_t& at) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(at);
  if (c < 0x80) {
    ++at;
    return c;
  }
  std::size_t n = 0;
  char32_t cp = 0;
  // Stray continuation bytes 0x80..0xBF and the lead bytes 0xC0, 0xC1 and 0xF5..0xFF leave n at 0.
  // C0 and C1 could only start an overlong two-byte form, and F5 upward would pass U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  }
  // On a truncated or malformed sequence only the lead byte is consumed, so the next call starts
  // afresh at the following byte. For example, E2 followed by 'A' yields U+FFFD and then 'A'.
  if (n == 0 || s.size() - at < n) {
    ++at;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(at + i) & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b(at + i) & 0x3F);
  }
  // This catches what the lead-byte ranges cannot. E0 80 80 decodes to 0, below 0x800, so it is
  // overlong. F4 90 80 80 decodes to 0x110000, which is past the last code point.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++at;
    return 0xFFFD;
  }
  at += n;
  return cp;
}

// Example: two wide characters at 10 px sum to 2000 thousandths, so 2000 × 10 / 1000 = 20 px, or
// 22 px in bold. An empty text gives 0.
double draw_text_width(std::string_view text, double font_size, bool bold) {
  unsigned long total = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t c = draw_next_char(text, at);
    // Control characters, DEL and the two noncharacters are measured as the replacement mark the
    // writers draw in their place.
    if (c < 0x20 || c == 0x7F || c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
    total += advance(c);
  }
  // Bold glyphs are about a tenth wider.
  return static_cast<double>(total) * font_size / 1000.0 * (bold ? 1.1 : 1.0);
}
