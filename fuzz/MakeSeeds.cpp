// Writes the seed corpora of the fuzz targets: small, valid files of the kinds each reader knows
// (every BMP depth and header, RLE, bit fields; icons with bitmap and PNG images; placeable and
// plain WMF, EMF; PNG of every colour type, depth and interlace; JPEG baseline, progressive, grey,
// CMYK, arithmetic, restart markers). Usage: vardolin-fuzz-seeds <dir>; it fills <dir>/bmp,
// <dir>/ico, <dir>/wmf, <dir>/emf, <dir>/png, <dir>/jpg, and <dir>/cut (inputs of fuzz_cut).

#include "Bmp.h"
#include "Bytes.h"
#include "Files.h"
#include "IconMetafile.h"
#include "Jpeg.h"
#include "Png.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace testkit;

void Write(const std::string& path, const Bytes& bytes)
{
    try {
        WriteFileAt(path, bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::exit(1);
    }
}

// a sample that varies in both directions, so every row and column differs
uint8_t Sample(int x, int y, int c) { return uint8_t(x * 37 + y * 91 + c * 53 + (x * y) % 7); }

// The pixel values of a w x h picture at `bpp` bits, row y at index y: below 8 bits the low bits
// of the sample, else one sample a byte.
std::vector<std::vector<uint32_t>> SampleRows(int w, int h, int bpp)
{
    std::vector<std::vector<uint32_t>> rows(size_t(h), std::vector<uint32_t>(size_t(w), 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t& v = rows[size_t(y)][size_t(x)];
            if (bpp < 8)
                v = Sample(x, y, 0) & ((1u << bpp) - 1);
            else
                for (int c = 0; c < bpp / 8; ++c)
                    v |= uint32_t(Sample(x, y, c)) << (8 * c);
        }
    return rows;
}

std::vector<std::vector<uint32_t>> Reversed(const std::vector<std::vector<uint32_t>>& rows)
{
    return std::vector<std::vector<uint32_t>>(rows.rbegin(), rows.rend());
}

// the rows above packed as a BMP stores them, row 0 first
Bytes BmpRows(int w, int h, int bpp) { return bmp::PackRows(SampleRows(w, h, bpp), bpp); }

// colour i of the seeds' palettes, 0x00RRGGBB
uint32_t PaletteColour(int i)
{
    return uint32_t(uint8_t(255 - i * 5)) << 16 | uint32_t(uint8_t(i * 17 + 3)) << 8 | uint8_t(i * 41);
}

std::vector<uint32_t> Palette(int entries)
{
    std::vector<uint32_t> p;
    for (int i = 0; i < entries; ++i)
        p.push_back(PaletteColour(i));
    return p;
}

// ---- BMP ----

// a header of `size` bytes (40; 12, the OS/2 core header; 108 V4 or 124 V5 with masks and sRGB)
bmp::TBmp Bmp(uint32_t size, int w, int h, int bpp, uint32_t compression = 0)
{
    bmp::TBmp b;
    b.headerSize = size;
    b.width = w;
    b.height = h;
    b.bits = uint16_t(bpp);
    b.compression = compression;
    if (size > 40)
        b.colourSpace = 0x73524742;  // 'sRGB'
    return b;
}

bmp::TBmp WithMasks(bmp::TBmp b, const uint32_t (&masks)[4])
{
    for (int i = 0; i < 3; ++i)
        b.masks[i] = masks[i];
    b.alphaMask = masks[3];
    return b;
}

// RLE8 / RLE4: runs, an absolute run, a delta, end of line and end of bitmap
Bytes RleBits(bool four)
{
    Bytes b = {4, uint8_t(four ? 0x12 : 1), 0, 3, 2, 3, 4, 0, 0, 0, 2, 1, 1, 3, uint8_t(four ? 0x34 : 5), 0, 0};
    b.insert(b.end(), {0, 4, 7, 8, 9, 10, 2, 6, 0, 1});
    return b;
}

void MakeBmp(const std::string& dir)
{
    const int w = 7, h = 5;
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        const int colours = bpp <= 8 ? 1 << bpp : 0;
        const Bytes bits = BmpRows(w, h, bpp);
        bmp::TBmp info = Bmp(40, w, h, bpp);
        info.sizeImage = uint32_t(bits.size());
        info.palette = Palette(colours);
        info.pixels = bits;
        Write(dir + "/info" + std::to_string(bpp) + ".bmp", bmp::File(info));
        bmp::TBmp topDown = Bmp(40, w, -h, bpp);
        topDown.palette = Palette(colours);
        topDown.pixels = bits;
        Write(dir + "/topdown" + std::to_string(bpp) + ".bmp", bmp::File(topDown));
        // OS/2 core header: 16-bit sizes, three-byte palette entries
        if (bpp != 16 && bpp != 32) {
            bmp::TBmp core = Bmp(12, w, h, bpp);
            core.palette = Palette(colours);
            core.pixels = bits;
            Write(dir + "/core" + std::to_string(bpp) + ".bmp", bmp::File(core));
        }
    }
    // a short palette (biClrUsed) at 8 bits
    bmp::TBmp shortPalette = Bmp(40, w, h, 8);
    shortPalette.clrUsed = 3;
    shortPalette.palette = Palette(3);
    shortPalette.pixels = BmpRows(w, h, 8);
    Write(dir + "/clrused8.bmp", bmp::File(shortPalette));
    // bit fields: 5-6-5 at 16 bits, and V4/V5 headers with masks at 16 and 32 bits
    const uint32_t m565[4] = {0xF800, 0x07E0, 0x001F, 0};
    bmp::TBmp fields = WithMasks(Bmp(40, w, h, 16, 3), m565);
    fields.masksAfterHeader = true;
    fields.pixels = BmpRows(w, h, 16);
    Write(dir + "/bitfields565.bmp", bmp::File(fields));
    const uint32_t m8888[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const uint32_t odd[4] = {0x3FF00000, 0x000FFC00, 0x000003FF, 0};
    const struct {
        const char* name;
        uint32_t header;
        int bpp;
        const uint32_t (&masks)[4];
    } masked[] = {{"v4_32", 108, 32, m8888}, {"v5_16", 124, 16, m565}, {"v5_101010", 124, 32, odd}};
    for (const auto& m : masked) {
        bmp::TBmp b = WithMasks(Bmp(m.header, w, h, m.bpp, 3), m.masks);
        b.pixels = BmpRows(w, h, m.bpp);
        Write(dir + "/" + m.name + ".bmp", bmp::File(b));
    }
    // run-length encoded
    for (bool four : {false, true}) {
        bmp::TBmp rle = Bmp(40, 8, 4, four ? 4 : 8, four ? 2 : 1);
        rle.pixels = RleBits(four);
        rle.sizeImage = uint32_t(rle.pixels.size());
        rle.palette = Palette(four ? 16 : 256);
        Write(dir + (four ? "/rle4.bmp" : "/rle8.bmp"), bmp::File(rle));
    }
    // rows missing at the end of the file
    bmp::TBmp cut = Bmp(40, w, h, 24);
    cut.pixels = BmpRows(w, h, 24);
    Bytes file = bmp::File(cut);
    file.resize(file.size() - 30);
    Write(dir + "/truncated24.bmp", file);
}

// ---- PNG ----

// one pass (or the whole picture) of w x h pixels as the inflated stream holds it: each row its
// filter type (row % 5) and sample bytes taken as they come
void FilteredRows(Bytes& raw, int w, int h, int colourType, int depth, int seed)
{
    const size_t bitsPerPixel = size_t(png::Channels(colourType)) * depth;
    const size_t rowBytes = (size_t(w) * bitsPerPixel + 7) / 8;
    for (int y = 0; y < h; ++y) {
        raw.push_back(uint8_t((y + seed) % 5));
        Bytes row(rowBytes, 0);
        for (size_t i = 0; i < rowBytes; ++i)
            row[i] = Sample(int(i), y + seed, 0);
        if (colourType == 3 && depth == 8)
            for (auto& v : row)
                v %= 6;  // inside the palette
        Append(raw, row);
    }
}

Bytes PngFile(int w, int h, int colourType, int depth, bool interlace, bool extras)
{
    Bytes b = Cat({png::Signature(), png::Ihdr(uint32_t(w), uint32_t(h), depth, colourType, interlace ? 1 : 0)});
    if (extras)
        Append(b, png::Chunk("gAMA", {0, 0, 0xB1, 0x8F}));
    if (colourType == 3) {
        Bytes plte;
        for (uint32_t c : Palette(1 << depth))
            plte.insert(plte.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        Append(b, png::Chunk("PLTE", plte));
    }
    if (extras && colourType == 3)
        Append(b, png::Chunk("tRNS", Bytes{0, 128, 255}));
    if (extras && colourType == 0)
        Append(b, png::Chunk("tRNS", Bytes{0, 1}));
    if (extras && colourType == 2)
        Append(b, png::Chunk("tRNS", Bytes{0, 1, 0, 2, 0, 3}));
    Bytes raw;
    int seed = 0;  // each pass its own rows
    for (const png::TPass& p : png::Passes(interlace ? 1 : 0)) {
        const uint32_t pw = p.Width(uint32_t(w)), ph = p.Height(uint32_t(h));
        if (pw > 0 && ph > 0)
            FilteredRows(raw, int(pw), int(ph), colourType, depth, seed);
        ++seed;
    }
    const Bytes z = png::Compress(raw, 9);
    // two IDAT chunks: the reader must join them
    const size_t half = z.size() / 2;
    Append(b, png::Chunk("IDAT", Bytes(z.begin(), z.begin() + half)));
    Append(b, png::Chunk("IDAT", Bytes(z.begin() + half, z.end())));
    if (extras)
        Append(b, png::TextChunk("a", "b"));
    Append(b, png::Chunk("IEND", {}));
    return b;
}

void MakePng(const std::string& dir)
{
    struct { int colourType; std::vector<int> depths; } kinds[] = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    for (const auto& kind : kinds)
        for (int depth : kind.depths)
            for (int interlace = 0; interlace < 2; ++interlace) {
                const std::string name = "c" + std::to_string(kind.colourType) + "d" + std::to_string(depth) +
                                         (interlace ? "i" : "") + ".png";
                Write(dir + "/" + name, PngFile(interlace ? 11 : 9, interlace ? 10 : 4, kind.colourType, depth,
                                                interlace, (depth + kind.colourType) % 2 == 0));
            }
}

// ---- ICO ----

// a bitmap entry: BITMAPINFOHEADER with twice the height, palette, XOR rows, AND rows
Bytes IconImage(int size, int bpp)
{
    ico::TImage i;
    i.width = i.height = size;
    i.bits = bpp;
    i.palette = Palette(bpp <= 8 ? 1 << bpp : 0);
    i.xor_ = Reversed(SampleRows(size, size, bpp));  // TImage takes the top row first
    i.mask = Reversed(SampleRows(size, size, 1));
    return i.Bytes();
}

// square entries of 32 bits
Bytes IconFile(const std::vector<std::pair<int, Bytes>>& images)
{
    std::vector<ico::TEntry> entries;
    for (const auto& [size, data] : images)
        entries.push_back({size, size, 32, data});
    return ico::File(entries);
}

void MakeIco(const std::string& dir)
{
    for (int bpp : {1, 4, 8, 24, 32})
        Write(dir + "/icon" + std::to_string(bpp) + ".ico", IconFile({{16, IconImage(16, bpp)}}));
    Write(dir + "/several.ico", IconFile({{16, IconImage(16, 4)}, {32, IconImage(32, 8)}, {32, IconImage(32, 32)}}));
    Write(dir + "/png.ico", IconFile({{8, PngFile(8, 8, 6, 8, false, false)}}));
    Write(dir + "/mixed.ico", IconFile({{4, IconImage(4, 24)}, {16, PngFile(16, 16, 3, 4, true, true)}}));
}

// ---- WMF / EMF ----

// the METAHEADER and the records after it
Bytes Metafile(uint16_t type, uint16_t version, const Bytes& records)
{
    return Cat({wmf::Header(type, version, uint32_t(9 + records.size() / 2)), records});
}

// SetWindowOrg, SetWindowExt (height, width), EOF
Bytes WmfRecords()
{
    return Cat({wmf::Record(0x020B, {0, 0}), wmf::Record(0x020C, {48, 64}), wmf::Record(0, {})});
}

void MakeMetafiles(const std::string& wmfDir, const std::string& emfDir)
{
    Write(wmfDir + "/plain.wmf", Metafile(1, 0x0300, WmfRecords()));
    Write(wmfDir + "/plain100.wmf", Metafile(2, 0x0100, WmfRecords()));
    for (uint16_t inch : {96, 1440, 2540})
        Write(wmfDir + "/placeable" + std::to_string(inch) + ".wmf",
              Cat({wmf::Placeable(-10, 5, 300, 200, inch), Metafile(1, 0x0300, WmfRecords())}));
    emf::THeader h;
    h.bounds[2] = 99;
    h.bounds[3] = 49;
    h.frame[2] = 2646;
    h.frame[3] = 1323;
    h.handles = 1;
    h.device[0] = 1920;
    h.device[1] = 1080;
    h.millimetres[0] = 508;
    h.millimetres[1] = 286;
    Write(emfDir + "/frame.emf", Cat({emf::Header(h), emf::Eof()}));
}

// ---- JPEG ----

struct JpegOptions {
    int width = 19, height = 13, components = 3;
    jpeg::TEncodeOptions encode{.quality = 75};
};

Bytes Jpeg(const JpegOptions& o)
{
    jpeg::TSamples s{o.width, o.height, o.components, Bytes(size_t(o.width) * o.height * o.components)};
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x)
            for (int k = 0; k < o.components; ++k)
                s.At(x, y)[k] = Sample(x, y, k);
    return jpeg::Encode(s, o.encode);
}

void MakeJpeg(const std::string& dir)
{
    JpegOptions o;
    Write(dir + "/baseline420.jpg", Jpeg(o));
    o.encode.hSampling = 1;
    o.encode.vSampling = 1;
    o.encode.quality = 95;
    Write(dir + "/baseline444.jpg", Jpeg(o));
    o.encode.hSampling = 2;
    o.encode.vSampling = 1;
    o.encode.restartInterval = 1;
    Write(dir + "/restart422.jpg", Jpeg(o));
    o = JpegOptions{};
    o.encode.progressive = true;
    Write(dir + "/progressive.jpg", Jpeg(o));
    o = JpegOptions{};
    o.encode.arithmetic = true;
    Write(dir + "/arithmetic.jpg", Jpeg(o));
    o = JpegOptions{};
    o.encode.optimize = true;
    o.components = 1;
    o.encode.inputSpace = JCS_GRAYSCALE;
    Write(dir + "/grey.jpg", Jpeg(o));
    o.encode.progressive = true;
    Write(dir + "/greyprogressive.jpg", Jpeg(o));
    o = JpegOptions{};
    o.components = 4;
    o.encode.inputSpace = JCS_CMYK;
    Write(dir + "/cmyk.jpg", Jpeg(o));
    o = JpegOptions{};
    o.width = 1;
    o.height = 1;
    Write(dir + "/one.jpg", Jpeg(o));
}

// ---- the cut: eight values, source size, source and piece formats, pixels ----

void MakeCut(const std::string& dir)
{
    struct { const char* name; int32_t values[8]; uint8_t w, h, source, piece; } cases[] = {
        {"default", {20, 20, 20, 20, 20, 20, 20, 20}, 64, 48, 5, 5},
        {"zero", {0, 0, 0, 0, 0, 0, 0, 0}, 8, 8, 4, 2},
        {"outside", {30, 1, 50, 3, 90, 100, 7, 8}, 16, 16, 2, 0},
        {"negative", {-5, 3, 4, -1, 10, -20, 3, 3}, 20, 20, 3, 1},
        {"huge", {2000000000, 20, 20, 20, 20, 20, 20, 20}, 10, 10, 0, 4},
        {"wrap", {INT32_MAX, INT32_MIN, 1, -1, INT32_MAX, 1, 2, 3}, 5, 7, 1, 3},
    };
    for (const auto& c : cases) {
        Bytes b;
        for (int32_t v : c.values)
            Put32(b, uint32_t(v));
        b.insert(b.end(), {c.w, c.h, c.source, c.piece});
        for (int i = 0; i < c.w * c.h * 3 && i < 3000; ++i)
            b.push_back(Sample(i % 97, i / 97, i % 3));
        Write(dir + "/" + c.name, b);
    }
}

void MakeDir(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    MakeDir(root);
    for (const char* sub : {"bmp", "ico", "wmf", "emf", "png", "jpg", "cut"})
        MakeDir(root + "/" + sub);
    MakeBmp(root + "/bmp");
    MakePng(root + "/png");
    MakeIco(root + "/ico");
    MakeMetafiles(root + "/wmf", root + "/emf");
    MakeJpeg(root + "/jpg");
    MakeCut(root + "/cut");
    return 0;
}
