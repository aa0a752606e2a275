/*
 * Builds PNG files from raw samples, reads them back through libpng, and works out the colours a
 * loaded bitmap should hold. Encode passes samples through Filtered, Compress and IdatChunks and
 * sets the result between the signature, IHDR and IEND; the same steps can be called singly to
 * assemble unusual files. ReadWithLibpng keeps palette, transparency and gamma apart from the
 * samples, and ExpectedBitmap then combines them with its own arithmetic, ending in a colour key,
 * a blend over white or a match to a default palette.
 */
#include "PngFixture.h"

#include "PixelFormat.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace pngtest {

int TSamples::Channels() const
{
    switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

// The same seed gives the same samples on every platform, since the output of mt19937 is fixed by
// the standard.
TSamples RandomSamples(uint32_t width, int height, int colourType, int depth, uint32_t seed)
{
    TSamples s;
    s.width = width;
    s.height = uint32_t(height);
    s.colourType = colourType;
    s.depth = depth;
    s.values.resize(size_t(width) * s.height * s.Channels());
    std::mt19937 random(seed);
    // Samples span the full range of the depth: at depth 4 the limit is 16 and values run from 0
    // to 15. For colour type 3 they are indices, so the palette needs that many entries.
    uint32_t limit = depth == 16 ? 65536u : (1u << depth);
    for (auto& v : s.values)
        v = uint16_t(random() % limit);
    return s;
}

Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

Bytes Signature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

// The type must be four characters, because the CRC reads exactly four bytes of it. The CRC covers
// type and data but not the length, and badCrc flips its lowest bit, which makes it certain to
// mismatch.
Bytes Chunk(const std::string& type, const Bytes& data, bool badCrc)
{
    Bytes out = Be32(uint32_t(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    // An empty vector may hand out a null pointer, for which crc32 returns its initial value and
    // would lose the CRC of the type.
    if (!data.empty())
        crc = crc32(crc, data.data(), uInt(data.size()));
    Bytes c = Be32(uint32_t(crc) ^ (badCrc ? 1u : 0u));
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

Bytes Ihdr(uint32_t width, uint32_t height, int depth, int colourType, int interlace, int compression, int filter)
{
    Bytes d = Be32(width);
    Bytes h = Be32(height);
    d.insert(d.end(), h.begin(), h.end());
    d.push_back(uint8_t(depth));
    d.push_back(uint8_t(colourType));
    d.push_back(uint8_t(compression));
    d.push_back(uint8_t(filter));
    d.push_back(uint8_t(interlace));
    return Chunk("IHDR", d);
}

namespace {

// Picks the neighbour nearest to a + b - c, with ties going to a, then b, then c. For a = 14, b =
// 8, c = 10 the estimate is 12 and the distances are 2, 4 and 2, so the result is 14, not 10.
int PaethReference(int a, int b, int c)
{
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    if (pb <= pc)
        return b;
    return c;
}

// One interlace pass: its first column and row, and the steps to the next ones.
struct TPassReference {
    uint32_t x0, y0, dx, dy;
};

}  // namespace

// Produces the byte stream that goes into zlib: for each pass, each row as a filter byte followed
// by its filtered bytes. A picture that is not interlaced is treated as one pass with steps of 1.
Bytes Filtered(const TSamples& s, int interlace, int filter)
{
    std::vector<TPassReference> passes;
    if (interlace)
        passes = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    else
        passes = {{0, 0, 1, 1}};
    const int channels = s.Channels();
    const int bitsPerPixel = channels * s.depth;
    // Distance in bytes to the matching byte of the pixel on the left, rounded up so that it is at
    // least 1: 1-bit grey gives 1, 16-bit RGB gives 6.
    const size_t bpp = size_t((bitsPerPixel + 7) / 8);
    Bytes out;
    int rowCount = 0;
    for (const auto& p : passes) {
        // Rounds up the number of columns the pass touches. In the second pass (x0 = 4, dx = 8) a
        // width of 5 gives (1 + 7) / 8 = 1, while a width of 4 gives 0; the test beforehand keeps
        // the unsigned subtraction from wrapping.
        uint32_t w = s.width > p.x0 ? (s.width - p.x0 + p.dx - 1) / p.dx : 0;
        uint32_t h = s.height > p.y0 ? (s.height - p.y0 + p.dy - 1) / p.dy : 0;
        // An empty pass adds nothing to the stream, not even filter bytes.
        if (!w || !h)
            continue;
        size_t rowBytes = (size_t(w) * bitsPerPixel + 7) / 8;
        // Each pass starts with a prior row of zeros, so its first row is never predicted from the
        // pass before.
        Bytes prior(rowBytes, 0), raw(rowBytes);
        for (uint32_t r = 0; r < h; ++r) {
            // Depths below 8 OR their bits into place, so bits of the row before must be cleared
            // first.
            std::fill(raw.begin(), raw.end(), uint8_t(0));
            uint32_t y = p.y0 + r * p.dy;
            size_t bit = 0;
            for (uint32_t i = 0; i < w; ++i) {
                uint32_t x = p.x0 + i * p.dx;
                for (int c = 0; c < channels; ++c) {
                    uint16_t v = s.values[(size_t(y) * s.width + x) * channels + c];
                    if (s.depth == 16) {
                        raw[bit / 8] = uint8_t(v >> 8);
                        raw[bit / 8 + 1] = uint8_t(v);
                    } else if (s.depth == 8) {
                        raw[bit / 8] = uint8_t(v);
                    } else {
                        // Packs the leftmost pixel into the highest bits: at depth 2 the second
                        // sample has bit = 2 and is shifted by 8 - 2 - 2 = 4.
                        raw[bit / 8] |= uint8_t(v << (8 - s.depth - bit % 8));
                    }
                    bit += size_t(s.depth);
                }
            }
            // A negative filter cycles through types 0 to 4. The count runs on across passes, so
            // even passes of one row get varied filters.
            int f = filter < 0 ? rowCount % 5 : filter;
            ++rowCount;
            out.push_back(uint8_t(f));
            for (size_t i = 0; i < rowBytes; ++i) {
                // Neighbours are taken from unfiltered bytes, which is why the filtered result
                // goes to out and raw stays intact to become prior.
                int a = i >= bpp ? raw[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
                int pred = 0;
                switch (f) {
                case 1: pred = a; break;
                case 2: pred = b; break;
                // The sum is formed in int and does not wrap at 8 bits: 200 and 100 average to
                // 150.
                case 3: pred = (a + b) / 2; break;
                case 4: pred = PaethReference(a, b, c); break;
                default: break;
                }
                // The difference wraps modulo 256, as a decoder's addition does: 3 - 5 is stored
                // as 254.
                out.push_back(uint8_t(raw[i] - pred));
            }
            prior = raw;
        }
    }
    return out;
}

Bytes Compress(const Bytes& raw, int level)
{
    // compressBound gives the worst case; compress2 then overwrites size with the length really
    // used.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// Splits the stream into chunks of at most piece bytes: 10 bytes with a piece of 4 become 4, 4 and
// 2. The piece must be above 0, or the loop would not advance. An empty stream still yields one
// empty IDAT.
Bytes IdatChunks(const Bytes& compressed, size_t piece)
{
    Bytes out;
    for (size_t at = 0; at < compressed.size() || at == 0; at += piece) {
        size_t n = std::min(piece, compressed.size() - at);
        Bytes c = Chunk("IDAT", Bytes(compressed.begin() + ptrdiff_t(at), compressed.begin() + ptrdiff_t(at + n)));
        out.insert(out.end(), c.begin(), c.end());
        if (compressed.empty())
            break;
    }
    return out;
}

Bytes Encode(const TSamples& s, const TEncodeOptions& o)
{
    Bytes out = Signature();
    Bytes h = Ihdr(s.width, s.height, s.depth, s.colourType, o.interlace);
    out.insert(out.end(), h.begin(), h.end());
    // These bytes must already be whole chunks. A PLTE for colour type 3 has to come in here, as
    // nothing else writes one.
    out.insert(out.end(), o.beforeIdat.begin(), o.beforeIdat.end());
    Bytes idat = IdatChunks(Compress(Filtered(s, o.interlace, o.filter)), o.idatPiece);
    out.insert(out.end(), idat.begin(), idat.end());
    Bytes end = Chunk("IEND", {});
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

namespace {

// the test process's own folder, removed with everything in it when the process ends
struct TTestFolder {
    std::filesystem::path path;
    // The process id keeps test processes that run side by side out of each other's folder.
    TTestFolder() : path(std::filesystem::temp_directory_path() / ("vardolin-png-test-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~TTestFolder()
    {
        // The overload taking an error code reports a failed removal without throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

std::string WriteFile(const std::string& name, const Bytes& bytes)
{
    // Created on the first call and destroyed at normal exit, so returned paths stay usable until
    // then. Writing the same name again replaces the earlier file.
    static const TTestFolder folder;
    std::string path = (folder.path / name).string();
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

namespace {

struct TLibpngError {
    std::string message;
};

void OnLibpngError(png_structp png, png_const_charp message)
{
    // This is the address of image.error that ReadWithLibpng gave to png_create_read_struct, so
    // the message reaches the caller's result.
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}
// Warnings are dropped, so a file that libpng only complains about still decodes.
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
    // Declared before setjmp, so a jump back does not skip its destructor and the early return
    // frees it.
    std::vector<png_bytep> rows;
    // Errors raised by the libpng calls below land here, and both the read struct and the file are
    // released before returning.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        if (image.error.empty())
            image.error = "libpng error";
        return image;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    // Type and depth are read before the transformations are set, so they describe the file and
    // not the converted samples.
    image.colourType = png_get_color_type(png, info);
    image.depth = png_get_bit_depth(png, info);
    // Brings samples to one byte each: 16-bit ones keep their high byte, and smaller ones are
    // unpacked without scaling, so a 2-bit 3 stays 3. The buffer size and row pointers below rely
    // on this.
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_interlace_handling(png);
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

TExpected ExpectedBitmap(const TLibpngImage& im)
{
    using namespace vardolin;
    uint8_t g[256];
    // gAMA holds the gamma times 100000. A value of 45455 makes the exponent about 1 and changes
    // nothing; 100000 makes it 1 / 2.2, which lifts 64 to 136. Without gamma the table is the
    // identity.
    for (int i = 0; i < 256; ++i)
        g[i] = im.gamma ? uint8_t(std::nearbyint(255.0 * std::pow(i / 255.0, 100000.0 / (2.2 * im.gamma)))) : uint8_t(i);
    const int type = im.colourType, depth = im.depth;
    const int maxSample = depth >= 8 ? 255 : (1 << depth) - 1;
    auto grey = [](int v) { return RGB(uint8_t(v), uint8_t(v), uint8_t(v)); };
    auto paletteColour = [&](int i) {
        // An index beyond the palette counts as black.
        if (size_t(3 * i + 2) >= im.palette.size())
            return 0u;
        return RGB(g[im.palette[3 * i]], g[im.palette[3 * i + 1]], g[im.palette[3 * i + 2]]);
    };

    TExpected e;
    enum { none, key, alpha } mode = none;
    if (type == 4 || type == 6) {
        mode = alpha;
    } else if (im.hasTrns && type == 3) {
        // Counts the entries that are not opaque. Alphas 255, 0, 255 give one such entry, fully
        // transparent, so its colour becomes the key; 0, 128 give two and are blended.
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
    // Blending forces 24 bits whatever the depth. Otherwise depth 1 stays 1, depths 2 and 4 become
    // 4, 8-bit palette pictures stay 8, and the rest, 8-bit grey included, become 24.
    e.bits = mode == alpha ? 24 : depth == 1 ? 1 : depth <= 4 ? 4 : type == 3 ? 8 : 24;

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
        // Compares final colours, not samples, so a different palette index with the same colour
        // as the key also turns white.
        if (mode == key && c == e.key) {
            c = clWhite;
        } else if (mode == alpha) {
            // Blends over white in integers. Adding 255 before dividing by 256 keeps the ends
            // exact: with a = 255, 0 stays 0 and 255 stays 255, and with a = 0 the result is 255.
            // Black at a = 128 gives 32640 / 256, cut to 127.
            auto blend = [&](uint8_t v) { return uint8_t((v * a + (255 - a) * 255 + 255) / 256); };
            c = RGB(blend(RedOf(c)), blend(GreenOf(c)), blend(BlueOf(c)));
        }
        // Matching to the palette comes last, so white from the key and blended colours are also
        // replaced by their nearest entry.
        if (e.bits < 24)
            c = QuadColour(table[size_t(NearestPaletteIndex(table, c))]);
        e.colours[p] = c;
    }
    return e;
}

}  // namespace pngtest
