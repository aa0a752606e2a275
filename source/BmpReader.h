#pragma once
// Reading BMP files, and the device-independent bitmaps inside icons, into a TBitmap.
//
// What is accepted: a 12-byte core header (taken as the 40-byte form, 3-byte colour entries) or an
// info header of 40 bytes or more (read whole; V4/V5 carry their masks inside); one plane; 1, 4, 8,
// 16, 24 or 32 bits a pixel; no compression, bit fields (16 and 32 bits), RLE8 (8 bits) or RLE4
// (4 bits). Uncompressed pixels are read straight into the bitmap's memory, unchanged; run-length
// data is expanded into the display's pixel format. Pixel rows the file does not hold are 0.

#include "Bitmap.h"
#include "HeaderPeek.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vardolin {

class TStream;

class TBmpReader {
public:
    // compression kinds of the info header
    enum : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

    // Where the XOR image of an icon's bitmap lies inside it, in bytes from its first byte.
    struct TDibLayout {
        uint64_t pixelOffset = 0;  // the first pixel row
        uint64_t pixelBytes = 0;   // RowStride x rows, whether or not the data holds them all
    };

    // A BMP file, from the 14-byte file header on. An empty file gives an empty 0 x 0 bitmap.
    // Errors: "Stream read error" (a header or the colour table cut short), "Bitmap image is not
    // valid" (no "BM", planes not 1, a header, bit count or compression we do not read), EOSError
    // "System Error.  Code: %d.\r\n%s" (a size no bitmap can have: negative width, too large).
    // `bitmap` is changed only on success.
    // Run-length data is expanded into the options' display format; no bitmap beyond its ceiling.
    static void LoadFromFile(const std::string& fileName, TBitmap& bitmap,
                             const TLoadOptions& options = TLoadOptions());
    // from the stream's position on: a file, or a BMP file's bytes in memory
    static void LoadFromStream(TStream& stream, TBitmap& bitmap,
                               const TLoadOptions& options = TLoadOptions());

    // The size a BMP file's headers state (the height's sign dropped) and what its load under
    // `options` holds; nothing when the stream holds no BMP headers. Reads from the stream's
    // position.
    static THeaderPeek PeekHeader(TStream& stream, const TLoadOptions& options);

    // An icon's image: a bitmap without file header whose header height counts the XOR image and
    // the AND mask together; `bitmap` gets the XOR image (half that height, bottom-up). Run-length
    // and top-down images are not valid here. The same errors as above.
    static TDibLayout ReadIconImage(const uint8_t* data, size_t size, TBitmap& bitmap,
                                    const TLoadOptions& options = TLoadOptions());
    // the same checks of everything before the pixels, reading none of them
    static void CheckIconImage(const uint8_t* data, size_t size);
};

}  // namespace vardolin
