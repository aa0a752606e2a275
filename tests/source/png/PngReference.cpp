/*
 * Gives the PNG tests their expected pixels in two steps. ReadWithLibpng decodes a file into one
 * unscaled byte a sample, next to the colour type and depth the file itself states. ExpectedBitmap
 * turns that into colours: it settles gamma, colour key, blending over white and, for displays of
 * 8 bits or fewer, the reduction to a fixed palette. The image's error must be empty before its
 * pixels count.
 */
#include "PngReference.h"

#include "PixelFormat.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cmath>

namespace pngtest {

namespace {

struct TLibpngError {
    std::string message;
};

// libpng requires that its error handler never returns, so this one stores the message and jumps
// back to the setjmp in ReadWithLibpng, which cleans up.
void OnLibpngError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}
void OnLibpngWarning(png_structp, png_const_charp) {}

}  // namespace

TLibpngImage ReadWithLibpng(const std::string& path)
{
    TLibpngImage image;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        image.error = "cannot open";
        return image;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &image.error, OnLibpngError, OnLibpngWarning);
    png_infop info = png_create_info_struct(png);
    // Declared before setjmp so that the jump out of a failed read does not bypass the vector's
    // destructor.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        // An empty error means success to the caller, so a failure must leave some text here.
        if (image.error.empty())
            image.error = "libpng error";
        return image;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    // Taken before png_read_update_info, so a 16-bit file still reports depth 16 although its
    // samples arrive as bytes.
    image.colourType = png_get_color_type(png, info);
    image.depth = png_get_bit_depth(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_interlace_handling(png);
    // Brings info in line with the transforms set above; the channel count and the buffer size
    // below depend on it.
    png_read_update_info(png, info);
    image.channels = png_get_channels(png, info);
    png_colorp palette = nullptr;
    int paletteSize = 0;
    if (png_get_PLTE(png, info, &palette, &paletteSize))
        for (int i = 0; i < paletteSize; ++i)
            image.palette.insert(image.palette.end(), {palette[i].red, palette[i].green, palette[i].blue});
    png_bytep trnsAlpha = nullptr;
    int trnsCount = 0;
    png_color_16p trnsColour = nullptr;
    if (png_get_tRNS(png, info, &trnsAlpha, &trnsCount, &trnsColour)) {
        image.hasTrns = true;
        if (image.colourType == 3 && trnsAlpha)
            image.trnsAlpha.assign(trnsAlpha, trnsAlpha + trnsCount);
        if (trnsColour) {
            image.trnsGrey = trnsColour->gray;
            image.trnsRed = trnsColour->red;
            image.trnsGreen = trnsColour->green;
            image.trnsBlue = trnsColour->blue;
        }
    }
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma))
        image.gamma = uint32_t(gamma);
    image.samples.resize(size_t(image.width) * image.height * image.channels);
    rows.resize(image.height);
    for (uint32_t y = 0; y < image.height; ++y)
        rows[y] = image.samples.data() + size_t(y) * image.width * image.channels;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return image;
}

TExpected ExpectedBitmap(const TLibpngImage& im, int displayDepth)
{
    using namespace vardolin;
    // Gamma table for a 2.2 display, with gAMA in units of 1/100000: 45455 leaves samples as they
    // are, 100000 gives the exponent 1/2.2 and turns 128 into 186. Without gAMA the table is the
    // identity.
    uint8_t g[256];
    for (int i = 0; i < 256; ++i)
        g[i] = im.gamma ? uint8_t(std::nearbyint(255.0 * std::pow(i / 255.0, 100000.0 / (2.2 * im.gamma)))) : uint8_t(i);
    const int type = im.colourType, depth = im.depth;
    // Largest sample as ReadWithLibpng delivers it: 15 at depth 4, so sample 7 scales to 255 * 7 /
    // 15 = 119; at depth 16 it is 255, as only the high byte is left.
    const int maxSample = depth >= 8 ? 255 : (1 << depth) - 1;
    auto grey = [](int v) { return RGB(uint8_t(v), uint8_t(v), uint8_t(v)); };
    auto paletteColour = [&](int i) {
        if (size_t(3 * i + 2) >= im.palette.size())
            return 0u;
        return RGB(g[im.palette[3 * i]], g[im.palette[3 * i + 1]], g[im.palette[3 * i + 2]]);
    };

    TExpected e;
    enum { none, key, alpha } mode = none;
    if (type == 4 || type == 6) {
        mode = alpha;
    } else if (im.hasTrns && type == 3) {
        // Exactly one entry under 255, and that one 0, makes a colour key: {255, 0} keys entry 1,
        // while {0, 128} blends.
        int below = 0;
        for (uint8_t a : im.trnsAlpha)
            below += a < 255;
        bool hasZero = false;
        for (size_t i = 0; i < im.trnsAlpha.size() && !hasZero; ++i)
            if (im.trnsAlpha[i] == 0) {
                e.key = paletteColour(int(i));
                hasZero = true;
            }
        // a single partly transparent entry is blended, not keyed
        mode = (below == 1 && hasZero) ? key : alpha;
    } else if (im.hasTrns) {
        mode = key;
        if (type == 0) {
            int low = im.trnsGrey & 0xFF;
            if (depth == 2)
                e.key = grey(g[255 * (low % 16) / 15]);
            else if (depth == 16)
                e.key = grey(g[low]);
            else
                e.key = grey(g[255 * (im.trnsGrey & maxSample) / maxSample]);
        } else {
            e.key = RGB(g[im.trnsRed & 0xFF], g[im.trnsGreen & 0xFF], g[im.trnsBlue & 0xFF]);
        }
    }
    e.keyMode = mode == key;
    // above 8 bits of display every pixel keeps its own colour; at 8 or fewer the fixed tables
    e.bits = mode == alpha || displayDepth > 8 ? 24 : depth == 1 ? 1 : depth <= 4 ? 4 : type == 3 ? 8 : 24;

    const TPalette& table = DefaultPalette(TPixelFormat(e.bits));
    e.colours.resize(size_t(im.width) * im.height);
    for (size_t p = 0; p < e.colours.size(); ++p) {
        const uint8_t* s = im.samples.data() + p * im.channels;
        uint32_t c = 0;
        int a = 255;
        switch (type) {
        case 0: c = grey(g[255 * s[0] / maxSample]); break;
        case 2: c = RGB(g[s[0]], g[s[1]], g[s[2]]); break;
        case 3:
            c = paletteColour(s[0]);
            a = s[0] < im.trnsAlpha.size() ? im.trnsAlpha[s[0]] : 255;
            break;
        case 4: c = grey(s[0]); a = s[1]; break;
        case 6: c = RGB(g[s[0]], g[s[1]], g[s[2]]); a = s[3]; break;
        }
        // The key is matched by colour, not by index, so another palette entry of the same colour
        // turns white too.
        if (mode == key && c == e.key) {
            c = clWhite;
        } else if (mode == alpha) {
            // Adding 255 before the division keeps the ends exact: a = 255 returns v and a = 0
            // returns 255.
            auto blend = [&](uint8_t v) { return uint8_t((v * a + (255 - a) * 255 + 255) / 256); };
            c = RGB(blend(RedOf(c)), blend(GreenOf(c)), blend(BlueOf(c)));
        }
        if (e.bits < 24)
            c = QuadColour(table[size_t(NearestPaletteIndex(table, c))]);
        e.colours[p] = c;
    }
    return e;
}

}  // namespace pngtest
