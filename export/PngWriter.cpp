#include "PngWriter.h"

#include "system/Errors.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

namespace vardolin {

namespace {

// libpng reports through these and jumps back to the setjmp below: no C++ exception crosses its
// C frames; what was thrown inside a callback is kept and thrown again afterwards.
struct TPngWrite {
    std::vector<uint8_t> bytes;
    std::string error;
    std::exception_ptr thrown;
};

void OnError(png_structp png, png_const_charp message)
{
    static_cast<TPngWrite*>(png_get_error_ptr(png))->error = message ? message : "";
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* write = static_cast<TPngWrite*>(png_get_io_ptr(png));
    try {
        write->bytes.insert(write->bytes.end(), data, data + length);
    } catch (...) {
        write->thrown = std::current_exception();
        png_error(png, "out of memory");
    }
}

void OnFlush(png_structp) {}

// The PNG file of `height` rows of 8-bit RGB or RGBA (alpha) from `fill(y, rgba)`, which writes
// row y as width x 4 bytes (its alpha left out of an RGB file); deflated at zlib's `level`.
std::vector<uint8_t> EncodeRows(int width, int height, bool alpha, int level,
                                const std::function<void(int y, uint8_t* rgba)>& fill)
{
    const int channels = alpha ? 4 : 3;
    std::vector<uint8_t> rgba(size_t(width) * 4);
    std::vector<uint8_t> row(size_t(width) * size_t(channels));

    TPngWrite write;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &write, OnError, OnWarning);
    if (!png)
        throw EOutOfResources("Cannot allocate memory");
    png_infop info = png_create_info_struct(png);
    // everything libpng may jump out of stays between setjmp and the end of this block, and holds
    // no object with a destructor of its own
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (write.thrown)
            std::rethrow_exception(write.thrown);
        throw EInvalidGraphic("PNG error: " + write.error);
    }
    if (!info)
        png_error(png, "out of memory");
    png_set_write_fn(png, &write, OnWrite, OnFlush);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // nothing thrown crosses libpng's frames: kept, and thrown again after the jump
        bool filled = false;
        try {
            fill(y, rgba.data());
            filled = true;
        } catch (...) {
            write.thrown = std::current_exception();
        }
        if (!filled)
            png_error(png, "row not read");
        if (alpha) {
            png_write_row(png, rgba.data());
        } else {
            for (int x = 0; x < width; ++x)
                std::memcpy(&row[size_t(x) * 3], &rgba[size_t(x) * 4], 3);
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::move(write.bytes);
}

}  // namespace

std::vector<uint8_t> EncodePngPiece(const TStraightColours& colours, const TRect& rect)
{
    const int width = rect.Width(), height = rect.Height();
    if (width <= 0 || height <= 0)
        return {};
    const bool alpha = colours.HasAlpha();
    // the part of each row that lies inside the picture, the rest as said above
    const int64_t left = rect.Left, top = rect.Top;
    const int64_t x0 = std::clamp<int64_t>(left, 0, colours.Width());
    const int64_t x1 = std::clamp<int64_t>(left + width, 0, colours.Width());
    const uint8_t outside[4] = {255, 255, 255, uint8_t(alpha ? 0 : 255)};
    return EncodeRows(width, height, alpha, Z_DEFAULT_COMPRESSION, [&](int y, uint8_t* rgba) {
        const int64_t sy = top + y;
        const bool rowInside = sy >= 0 && sy < colours.Height() && x0 < x1;
        for (int x = 0; x < width; ++x)
            std::memcpy(&rgba[size_t(x) * 4], outside, 4);
        if (rowInside)
            colours.ReadRow(int(sy), int(x0), int(x1 - x0), &rgba[size_t(x0 - left) * 4]);
    });
}

std::vector<uint8_t> EncodeRgbaPng(int width, int height, int level,
                                   const std::function<void(int y, uint8_t* rgba)>& row)
{
    if (width <= 0 || height <= 0)
        return {};
    return EncodeRows(width, height, true, level, row);
}

}  // namespace vardolin
