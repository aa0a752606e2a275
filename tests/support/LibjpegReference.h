#pragma once
// libjpeg's plain decode with the JPEG reader's settings (floating-point IDCT, fancy upsampling,
// block smoothing): the reference that the JPEG rows of vardolin-bench are measured against, and
// the samples that exact crops of a JPEG hold.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace testkit::jpeg {

// Decodes `file` whole, blue-green-red rows (grey ones for a grey file) of 4-byte-aligned stride
// into the memory that `memory(bytes)` hands out; quantized: through libjpeg's one-pass quantizer
// to 236 colours, Floyd-Steinberg dithered (the grey reader's settings before its quantizer was
// our own), or with twoPass its two-pass quantizer (the colour reader's at 8 bits before). A
// libjpeg error ends the process: the run would be void.
void LibjpegDecode(const std::vector<uint8_t>& file, const std::function<uint8_t*(size_t bytes)>& memory,
                   bool quantized = false, bool twoPass = false);

}  // namespace testkit::jpeg
