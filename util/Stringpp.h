// Small text functions on byte strings: number conversion, cutting, file names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decimal text of an unsigned 32-bit value.
std::string unslong2S(std::uint32_t value);

// Reads a plain decimal number ("-12.5") whose decimal separator is `separator`.
// Reading stops at the first character that is neither a digit nor the separator.
double Stod(std::string_view text, char separator);

// The first n characters (none when n <= 0, all when n is beyond the length).
std::string my_before(std::string text, int n);

// The characters from index n to the end (empty when n is at or beyond the length).
std::string my_after(const std::string& text, int n);

// The text with every `ch` replaced by `replacement`.
std::string substitute_char(const std::string& text, char ch, const std::string& replacement);

// The part before the last `separator`; the part after it goes to `last`.
// Without a separator the whole text is returned and `last` is emptied.
std::string last_record(const std::string& text, char separator, std::string& last);

// The name without the extension of its last path component.
std::string supress_filename_extension(const std::string& name);
