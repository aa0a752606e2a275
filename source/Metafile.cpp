#include "Metafile.h"

#include "ByteOrder.h"
#include "system/Errors.h"
#include "PixelFormat.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace vardolin {

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic("Metafile is not valid"); }

int16_t S16(const uint8_t* p) { return int16_t(LittleEndian16(p)); }
int32_t S32(const uint8_t* p) { return int32_t(LittleEndian32(p)); }

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22, kMetaHeaderSize = 18, kEmrHeaderSize = 88;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr uint16_t kMetaSetWindowExt = 0x020C;

// a length in `units` per inch as pixels at 96 per inch, rounded; too large is not a size we show
int ToPixels(int64_t length, int64_t unitsPerInch)
{
    double pixels = std::round(double(length < 0 ? -length : length) * 96.0 / double(unitsPerInch));
    if (pixels > INT_MAX)
        Invalid();
    return int(pixels);
}

// METAHEADER: type 1 (memory) or 2 (disk), 9 words long, version 0x100 or 0x300
void CheckMetaHeader(const uint8_t* p, size_t size)
{
    if (size < kMetaHeaderSize)
        Invalid();
    uint16_t type = LittleEndian16(p), words = LittleEndian16(p + 2), version = LittleEndian16(p + 4);
    if ((type != 1 && type != 2) || words != 9 || (version != 0x0100 && version != 0x0300))
        Invalid();
}

}  // namespace

void TMetafile::LoadFromStream(TStream& stream, const TLoadOptions& options)
{
    // only the header counts, but a WMF without the placeable one has its size among the records
    std::vector<uint8_t> bytes;
    if (!stream.ReadAll(bytes, options.Limits.Memory->Ceiling()))
        Invalid();
    LoadFromMemory(bytes.data(), bytes.size());
}

void TMetafile::LoadFromMemory(const uint8_t* data, size_t size)
{
    int width = 0, height = 0;
    bool enhanced = false;
    if (size >= 4 && LittleEndian32(data) == kPlaceableKey) {
        // placeable header: key, handle, bounding box (left, top, right, bottom), units per inch,
        // reserved, and the XOR of its first ten words
        if (size < kPlaceableSize)
            Invalid();
        uint16_t sum = 0;
        for (size_t i = 0; i < 20; i += 2)
            sum ^= LittleEndian16(data + i);
        const int64_t inch = LittleEndian16(data + 14);
        if (sum != LittleEndian16(data + 20) || inch == 0)
            Invalid();
        CheckMetaHeader(data + kPlaceableSize, size - kPlaceableSize);
        width = ToPixels(int64_t(S16(data + 10)) - S16(data + 6), inch);
        height = ToPixels(int64_t(S16(data + 12)) - S16(data + 8), inch);
    } else if (size >= kEmrHeaderSize && LittleEndian32(data) == 1 && LittleEndian32(data + 40) == kEmfSignature) {
        // EMR_HEADER: type 1, its size, bounds, frame (left, top, right, bottom in 0.01 mm), " EMF"
        const uint32_t headerSize = LittleEndian32(data + 4);
        if (headerSize < kEmrHeaderSize || headerSize > size)
            Invalid();
        enhanced = true;
        // 2540 hundredths of a millimetre make an inch
        width = ToPixels(int64_t(S32(data + 32)) - S32(data + 24), 2540);
        height = ToPixels(int64_t(S32(data + 36)) - S32(data + 28), 2540);
    } else {
        CheckMetaHeader(data, size);
        // records: size in words (at least 3: the size and the function), function, parameters
        for (size_t at = kMetaHeaderSize; at + 6 <= size;) {
            const uint64_t words = LittleEndian32(data + at);
            const uint16_t function = LittleEndian16(data + at + 4);
            if (function == 0 || words < 3 || words * 2 > size - at)
                break;
            if (function == kMetaSetWindowExt && words >= 5) {
                // parameters in reverse order: y, then x
                height = std::abs(int(S16(data + at + 6)));
                width = std::abs(int(S16(data + at + 8)));
                break;
            }
            at += size_t(words * 2);
        }
    }
    width_ = width;
    height_ = height;
    enhanced_ = enhanced;
}

void TMetafile::Draw(int, int, int w, int h, uint32_t* dst, ptrdiff_t dstStride, uint32_t background) const
{
    for (int j = 0; j < h; ++j) {
        auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + j * dstStride);
        std::fill(out, out + w, background);
    }
}

}  // namespace vardolin
