#include "MemoryGate.h"

#include "Picture.h"
#include "SystemFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unistd.h>

namespace vardolin {

namespace {

// reads exactly `size` bytes at `offset`, or fails
bool ReadAt(int fd, uint64_t offset, uint8_t* out, size_t size)
{
    size_t done = 0;
    while (done < size) {
        long long got = SysReadAt(fd, out + done, size - done, int64_t(offset + done));
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

struct TSize {
    uint64_t width = 0, height = 0;
    // the decoded picture's bytes a pixel, up to 4, plus 4 of the cut's source bitmap
    uint64_t bytesPerPixel = 8;
};

// the signature, then IHDR's length and type, then width, height, bit depth and colour type
TSize PngSize(int fd)
{
    uint8_t h[26];
    if (!ReadAt(fd, 0, h, sizeof h) || h[0] != 0x89 || h[1] != 'P' || std::string(h + 12, h + 16) != "IHDR")
        return {};
    // 16 bits a sample may be held as they are: RGBA at 16 bits is 8 bytes a pixel
    const uint64_t channels = h[25] == 6 ? 4 : h[25] == 2 ? 3 : h[25] == 4 ? 2 : 1;
    const uint64_t decoded = std::max<uint64_t>(4, channels * (h[24] == 16 ? 2 : 1));
    return {Be32(h + 16), Be32(h + 20), decoded + 4};
}

// the info header's width and height (signed, the height's sign gives the row order), or the
// 16-bit ones of the 12-byte core header
TSize BmpSize(int fd)
{
    uint8_t h[26];
    if (!ReadAt(fd, 0, h, sizeof h) || h[0] != 'B' || h[1] != 'M')
        return {};
    if (Le32(h + 14) == 12)
        return {Le16(h + 18), Le16(h + 20)};
    int32_t width = int32_t(Le32(h + 18)), height = int32_t(Le32(h + 22));
    return {uint64_t(std::llabs(width)), uint64_t(std::llabs(height))};
}

// walks the marker segments up to the first start-of-frame: its height and width
TSize JpegSize(int fd)
{
    uint8_t h[9];
    if (!ReadAt(fd, 0, h, 2) || h[0] != 0xFF || h[1] != 0xD8)
        return {};
    uint64_t at = 2;
    for (int segments = 0; segments < 4096; ++segments) {  // bounded: a file cannot make us loop
        if (!ReadAt(fd, at, h, 4) || h[0] != 0xFF)
            return {};
        uint8_t marker = h[1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                            marker != 0xCC;
        if (startOfFrame) {
            if (!ReadAt(fd, at + 4, h, 5))
                return {};
            return {Be16(h + 3), Be16(h + 1)};  // precision, height, width
        }
        if (marker == 0xD9 || marker == 0xDA)  // end of image, start of scan: no frame before it
            return {};
        at += 2 + Be16(h + 2);
    }
    return {};
}

}  // namespace

uint64_t TMemoryGate::Reserve(uint64_t bytes)
{
    bytes = std::min(bytes, budget_);
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return reserved_ + bytes <= budget_; });
    reserved_ += bytes;
    return bytes;
}

void TMemoryGate::Release(uint64_t reserved)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reserved_ -= reserved;
    }
    freed_.notify_all();
}

uint64_t TMemoryGate::EstimateBytes(const std::string& fileName)
{
    std::string ext = TPicture::ExtensionOf(fileName);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    TSize (*readSize)(int) = ext == "png"                   ? PngSize
                             : ext == "bmp"                 ? BmpSize
                             : ext == "jpg" || ext == "jpeg" ? JpegSize
                                                             : nullptr;
    if (!readSize)
        return 0;
    // non-blocking: a named pipe must not hold the estimate up; only a regular file has a header
    // worth reading ahead of the load
    int fd = SysOpen(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    if (SysHandleKind(fd) != TPathKind::File) {
        close(fd);
        return 0;
    }
    TSize size = readSize(fd);
    close(fd);
    // up to 2^32 x 2^32 x 12: may not fit 64 bits, so saturate
    if (size.width == 0 || size.height == 0)
        return 0;
    if (size.width > UINT64_MAX / size.bytesPerPixel / size.height)
        return UINT64_MAX;
    return size.width * size.height * size.bytesPerPixel;
}

}  // namespace vardolin
