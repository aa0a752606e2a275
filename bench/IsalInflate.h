#pragma once
// isa-l's streaming inflate alone, as the PNG reader drives it: the zlib wrapper read and its
// Adler-32 checked. The floor of a PNG decode's inflate, for the rows that set decodes beside it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vardolin::bench {

// true where the build has isa-l
bool HaveIsal();

// Inflates the whole zlib `stream` through `out`, `size` bytes: the block is filled and reused
// (warm memory, the output thrown away) until the stream ends. The bytes inflated, or -1 where the
// stream does not end whole or the build has no isa-l.
int64_t IsalInflate(const std::vector<uint8_t>& stream, uint8_t* out, size_t size);

}  // namespace vardolin::bench
