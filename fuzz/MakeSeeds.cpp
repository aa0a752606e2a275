// Writes the seed corpora of the fuzz targets: small, valid files of the kinds each reader knows
// (every BMP depth and header, RLE, bit fields; icons with bitmap and PNG images; placeable and
// plain WMF, EMF; PNG of every colour type, depth and interlace; JPEG baseline, progressive, grey,
// CMYK, arithmetic, restart markers). Usage: vardolin-fuzz-seeds <dir>; it fills <dir>/bmp,
// <dir>/ico, <dir>/wmf, <dir>/emf, <dir>/png, <dir>/jpg, and <dir>/cut (inputs of fuzz_cut).

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }
void PutBe32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

void Write(const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// a sample that varies in both directions, so every row and column differs
uint8_t Sample(int x, int y, int c) { return uint8_t(x * 37 + y * 91 + c * 53 + (x * y) % 7); }

// ---- BMP ----

// The pixel rows of a w x h picture at `bpp` bits, bottom-up, each padded to 4 bytes.
Bytes BmpRows(int w, int h, int bpp)
{
    const size_t stride = (size_t(w) * bpp + 31) / 32 * 4;
    Bytes rows(stride * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* row = &rows[size_t(y) * stride];
            if (bpp < 8) {
                const int v = Sample(x, y, 0) & ((1 << bpp) - 1), bit = x * bpp;
                row[bit / 8] |= uint8_t(v << (8 - bpp - bit % 8));
            } else {
                for (int c = 0; c < bpp / 8; ++c)
                    row[size_t(x) * (bpp / 8) + c] = Sample(x, y, c);
            }
        }
    return rows;
}

Bytes Palette(int entries, bool triples)
{
    Bytes p;
    for (int i = 0; i < entries; ++i) {
        p.push_back(uint8_t(i * 41));
        p.push_back(uint8_t(i * 17 + 3));
        p.push_back(uint8_t(255 - i * 5));
        if (!triples)
            p.push_back(0);
    }
    return p;
}

// BITMAPINFOHEADER (40), or V4 (108) / V5 (124) with masks; compression as given
Bytes InfoHeader(int size, int w, int h, int bpp, uint32_t compression, uint32_t imageSize,
                 uint32_t colours, const uint32_t* masks = nullptr)
{
    Bytes b;
    Put32(b, uint32_t(size));
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h));
    Put16(b, 1);
    Put16(b, uint32_t(bpp));
    Put32(b, compression);
    Put32(b, imageSize);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, colours);
    Put32(b, 0);
    if (size > 40) {
        for (int i = 0; i < 4; ++i)
            Put32(b, masks ? masks[i] : 0);
        Put32(b, 0x73524742);  // 'sRGB'
        while (b.size() < size_t(size))
            b.push_back(0);
    }
    return b;
}

Bytes BmpFile(const Bytes& header, const Bytes& palette, const Bytes& bits)
{
    Bytes b{'B', 'M'};
    const uint32_t offset = 14 + uint32_t(header.size() + palette.size());
    Put32(b, offset + uint32_t(bits.size()));
    Put32(b, 0);
    Put32(b, offset);
    Append(b, header);
    Append(b, palette);
    Append(b, bits);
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
        Write(dir + "/info" + std::to_string(bpp) + ".bmp",
              BmpFile(InfoHeader(40, w, h, bpp, 0, uint32_t(bits.size()), 0), Palette(colours, false), bits));
        // top-down
        Write(dir + "/topdown" + std::to_string(bpp) + ".bmp",
              BmpFile(InfoHeader(40, w, -h, bpp, 0, 0, 0), Palette(colours, false), bits));
        // OS/2 core header: 16-bit sizes, three-byte palette entries
        if (bpp != 16 && bpp != 32) {
            Bytes core;
            Put32(core, 12);
            Put16(core, w);
            Put16(core, h);
            Put16(core, 1);
            Put16(core, uint32_t(bpp));
            Write(dir + "/core" + std::to_string(bpp) + ".bmp", BmpFile(core, Palette(colours, true), bits));
        }
    }
    // a short palette (biClrUsed) at 8 bits
    Write(dir + "/clrused8.bmp", BmpFile(InfoHeader(40, w, h, 8, 0, 0, 3), Palette(3, false), BmpRows(w, h, 8)));
    // bit fields: 5-6-5 at 16 bits, and V4/V5 headers with masks at 16 and 32 bits
    const uint32_t m565[4] = {0xF800, 0x07E0, 0x001F, 0};
    Bytes fields;
    for (int i = 0; i < 3; ++i)
        Put32(fields, m565[i]);
    Write(dir + "/bitfields565.bmp", BmpFile(InfoHeader(40, w, h, 16, 3, 0, 0), fields, BmpRows(w, h, 16)));
    const uint32_t m8888[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    Write(dir + "/v4_32.bmp", BmpFile(InfoHeader(108, w, h, 32, 3, 0, 0, m8888), {}, BmpRows(w, h, 32)));
    Write(dir + "/v5_16.bmp", BmpFile(InfoHeader(124, w, h, 16, 3, 0, 0, m565), {}, BmpRows(w, h, 16)));
    const uint32_t odd[4] = {0x3FF00000, 0x000FFC00, 0x000003FF, 0};
    Write(dir + "/v5_101010.bmp", BmpFile(InfoHeader(124, w, h, 32, 3, 0, 0, odd), {}, BmpRows(w, h, 32)));
    // run-length encoded
    const Bytes rle8 = RleBits(false), rle4 = RleBits(true);
    Write(dir + "/rle8.bmp", BmpFile(InfoHeader(40, 8, 4, 8, 1, uint32_t(rle8.size()), 0), Palette(256, false), rle8));
    Write(dir + "/rle4.bmp", BmpFile(InfoHeader(40, 8, 4, 4, 2, uint32_t(rle4.size()), 0), Palette(16, false), rle4));
    // rows missing at the end of the file
    Bytes cut = BmpFile(InfoHeader(40, w, h, 24, 0, 0, 0), {}, BmpRows(w, h, 24));
    cut.resize(cut.size() - 30);
    Write(dir + "/truncated24.bmp", cut);
}

// ---- PNG ----

Bytes Chunk(const char* type, const Bytes& data)
{
    Bytes b;
    PutBe32(b, uint32_t(data.size()));
    Bytes body(type, type + 4);
    Append(body, data);
    Append(b, body);
    PutBe32(b, uint32_t(crc32(0, body.data(), uInt(body.size()))));
    return b;
}

Bytes Deflate(const Bytes& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9) != Z_OK)
        std::exit(1);
    out.resize(size);
    return out;
}

int Channels(int colourType) { return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1; }

// one pass (or the whole picture) of w x h pixels, each row with filter (row % 5)
void FilteredRows(Bytes& raw, int w, int h, int colourType, int depth, int seed)
{
    const size_t bitsPerPixel = size_t(Channels(colourType)) * depth;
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
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBe32(ihdr, uint32_t(w));
    PutBe32(ihdr, uint32_t(h));
    ihdr.insert(ihdr.end(), {uint8_t(depth), uint8_t(colourType), 0, 0, uint8_t(interlace ? 1 : 0)});
    Append(b, Chunk("IHDR", ihdr));
    if (extras)
        Append(b, Chunk("gAMA", {0, 0, 0xB1, 0x8F}));
    const int entries = colourType == 3 ? std::min(1 << depth, 6) : 0;
    if (colourType == 3)
        Append(b, Chunk("PLTE", Palette(1 << depth, true)));
    if (extras && colourType == 3)
        Append(b, Chunk("tRNS", Bytes{0, 128, 255}));
    if (extras && colourType == 0)
        Append(b, Chunk("tRNS", Bytes{0, 1}));
    if (extras && colourType == 2)
        Append(b, Chunk("tRNS", Bytes{0, 1, 0, 2, 0, 3}));
    (void)entries;
    Bytes raw;
    if (!interlace) {
        FilteredRows(raw, w, h, colourType, depth, 0);
    } else {
        static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
        static const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int p = 0; p < 7; ++p) {
            const int pw = (w - x0[p] + dx[p] - 1) / dx[p], ph = (h - y0[p] + dy[p] - 1) / dy[p];
            if (pw > 0 && ph > 0)
                FilteredRows(raw, pw, ph, colourType, depth, p);
        }
    }
    const Bytes z = Deflate(raw);
    // two IDAT chunks: the reader must join them
    const size_t half = z.size() / 2;
    Append(b, Chunk("IDAT", Bytes(z.begin(), z.begin() + half)));
    Append(b, Chunk("IDAT", Bytes(z.begin() + half, z.end())));
    if (extras)
        Append(b, Chunk("tEXt", Bytes{'a', 0, 'b'}));
    Append(b, Chunk("IEND", {}));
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
    const int colours = bpp <= 8 ? 1 << bpp : 0;
    Bytes b = InfoHeader(40, size, size * 2, bpp, 0, 0, 0);
    Append(b, Palette(colours, false));
    Append(b, BmpRows(size, size, bpp));
    Append(b, BmpRows(size, size, 1));
    return b;
}

Bytes IconFile(const std::vector<std::pair<int, Bytes>>& images)
{
    Bytes b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, uint32_t(images.size()));
    uint32_t offset = 6 + 16 * uint32_t(images.size());
    for (const auto& [size, data] : images) {
        b.push_back(uint8_t(size));
        b.push_back(uint8_t(size));
        b.push_back(0);
        b.push_back(0);
        Put16(b, 1);
        Put16(b, 32);
        Put32(b, uint32_t(data.size()));
        Put32(b, offset);
        offset += uint32_t(data.size());
    }
    for (const auto& image : images)
        Append(b, image.second);
    return b;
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

Bytes MetaHeader(uint16_t type, uint16_t version, const Bytes& records)
{
    Bytes b;
    Put16(b, type);
    Put16(b, 9);
    Put16(b, version);
    Put32(b, uint32_t(9 + records.size() / 2));
    Put16(b, 0);
    Put32(b, 5);
    Put16(b, 0);
    Append(b, records);
    return b;
}

Bytes WmfRecords()
{
    Bytes r;
    Put32(r, 5);  // SetWindowOrg
    Put16(r, 0x020B);
    Put16(r, 0);
    Put16(r, 0);
    Put32(r, 5);  // SetWindowExt: height, width
    Put16(r, 0x020C);
    Put16(r, 48);
    Put16(r, 64);
    Put32(r, 3);  // EOF
    Put16(r, 0);
    return r;
}

void MakeMetafiles(const std::string& wmfDir, const std::string& emfDir)
{
    Write(wmfDir + "/plain.wmf", MetaHeader(1, 0x0300, WmfRecords()));
    Write(wmfDir + "/plain100.wmf", MetaHeader(2, 0x0100, WmfRecords()));
    for (uint16_t inch : {96, 1440, 2540}) {
        Bytes p;
        Put32(p, 0x9AC6CDD7);
        Put16(p, 0);
        Put16(p, uint16_t(-10));
        Put16(p, 5);
        Put16(p, 300);
        Put16(p, 200);
        Put16(p, inch);
        Put32(p, 0);
        uint16_t sum = 0;
        for (size_t i = 0; i < 20; i += 2)
            sum ^= uint16_t(p[i] | (p[i + 1] << 8));
        Put16(p, sum);
        Append(p, MetaHeader(1, 0x0300, WmfRecords()));
        Write(wmfDir + "/placeable" + std::to_string(inch) + ".wmf", p);
    }
    // EMR_HEADER: type, size, bounds, frame (0.01 mm), " EMF", version, bytes, records, handles,
    // reserved, description, palette, device (pixels), millimetres
    Bytes e;
    Put32(e, 1);
    Put32(e, 88);
    for (uint32_t v : {0u, 0u, 99u, 49u})
        Put32(e, v);
    for (uint32_t v : {0u, 0u, 2646u, 1323u})
        Put32(e, v);
    Put32(e, 0x464D4520);
    Put32(e, 0x10000);
    Put32(e, 88 + 20);
    Put32(e, 2);
    Put16(e, 1);
    Put16(e, 0);
    Put32(e, 0);
    Put32(e, 0);
    Put32(e, 0);
    Put32(e, 1920);
    Put32(e, 1080);
    Put32(e, 508);
    Put32(e, 286);
    Put32(e, 14);  // EMR_EOF
    Put32(e, 20);
    Put32(e, 0);
    Put32(e, 16);
    Put32(e, 20);
    Write(emfDir + "/frame.emf", e);
}

// ---- JPEG ----

struct JpegOptions {
    int width = 19, height = 13, components = 3;
    J_COLOR_SPACE in = JCS_RGB;
    bool progressive = false, arithmetic = false, optimize = false;
    int restart = 0, hSample = 2, vSample = 2, quality = 75;
};

Bytes Jpeg(const JpegOptions& o)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(o.width);
    c.image_height = JDIMENSION(o.height);
    c.input_components = o.components;
    c.in_color_space = o.in;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, o.quality, TRUE);
    if (o.components >= 3) {
        c.comp_info[0].h_samp_factor = o.hSample;
        c.comp_info[0].v_samp_factor = o.vSample;
    }
    if (o.progressive)
        jpeg_simple_progression(&c);
    c.arith_code = o.arithmetic ? TRUE : FALSE;
    c.optimize_coding = o.optimize ? TRUE : FALSE;
    c.restart_interval = (unsigned)o.restart;
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(o.width) * o.components);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < o.width; ++x)
            for (int k = 0; k < o.components; ++k)
                row[size_t(x) * o.components + k] = Sample(x, int(c.next_scanline), k);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    Bytes bytes(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

void MakeJpeg(const std::string& dir)
{
    JpegOptions o;
    Write(dir + "/baseline420.jpg", Jpeg(o));
    o.hSample = 1;
    o.vSample = 1;
    o.quality = 95;
    Write(dir + "/baseline444.jpg", Jpeg(o));
    o.hSample = 2;
    o.vSample = 1;
    o.restart = 1;
    Write(dir + "/restart422.jpg", Jpeg(o));
    o = JpegOptions{};
    o.progressive = true;
    Write(dir + "/progressive.jpg", Jpeg(o));
    o = JpegOptions{};
    o.arithmetic = true;
    Write(dir + "/arithmetic.jpg", Jpeg(o));
    o = JpegOptions{};
    o.optimize = true;
    o.components = 1;
    o.in = JCS_GRAYSCALE;
    Write(dir + "/grey.jpg", Jpeg(o));
    o.progressive = true;
    Write(dir + "/greyprogressive.jpg", Jpeg(o));
    o = JpegOptions{};
    o.components = 4;
    o.in = JCS_CMYK;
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
