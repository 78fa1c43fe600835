#pragma once
// Base64 with the standard alphabet and "=" padding, no line breaks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CUtilities {

// No data or a count of 0 gives an empty text.
std::string Base64Encode(const void* bytes, std::size_t count);

// Reads groups of four characters and stops at the first "=" or the first character outside
// the alphabet (blanks and line breaks included). False for an empty text, or when the bytes
// would not fit in `capacity` (then nothing beyond it is written); else true with `count`.
bool Base64Decode(std::string_view text, std::uint8_t* output, std::size_t capacity, std::size_t& count);

// The same rules into a vector; false for an empty text.
bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& output);

}  // namespace CUtilities
