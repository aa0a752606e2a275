/*
 * Encodes pictures with libjpeg and walks or patches the marker segments of the result. Encode and
 * the WriteJpeg functions differ only in where the bytes go: they set a destination on a
 * TCompressor and hand over to Compress, which applies the options and pulls the rows one at a
 * time. Segments splits a finished file, and SetFrameSize uses it to find the frame header.
 * SmallFilesClaimingHugePictures joins both halves, encoding small pictures and then overwriting
 * their size.
 */
#include "Jpeg.h"

#include "Files.h"

#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace testkit::jpeg {

namespace {

// the compressor never fails on what a fixture gives it; if it does, the fixture is wrong
[[noreturn]] void AbortOnError(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    std::fprintf(stderr, "test fixture: libjpeg compressor: %s\n", text);
    // libjpeg requires that error_exit does not return to it, so the process ends here.
    std::abort();
}

// Compresses `height` rows of `components` samples a pixel into the destination the caller set.
void Compress(jpeg_compress_struct& c, int width, int height, int components, const TRowFiller& rows,
              const TEncodeOptions& options)
{
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = options.inputSpace;
    // Picks the stored colour space from in_color_space, which must be set by now, and resets the
    // other parameters, so the options follow it.
    jpeg_set_defaults(&c);
    if (options.setStoredSpace)
        jpeg_set_colorspace(&c, options.storedSpace);
    jpeg_set_quality(&c, options.quality, TRUE);
    // Comes after the colour space calls, since they set sampling factors of their own. With three
    // components and the default options the first gets 2 x 2 and the others 1 x 1; a single
    // component gets 1 x 1.
    for (int i = 0; i < c.num_components; ++i) {
        c.comp_info[i].h_samp_factor = (i == 0 && c.num_components > 1) ? options.hSampling : 1;
        c.comp_info[i].v_samp_factor = (i == 0 && c.num_components > 1) ? options.vSampling : 1;
    }
    c.arith_code = options.arithmetic ? TRUE : FALSE;
    c.optimize_coding = options.optimize ? TRUE : FALSE;
    if (options.progressive)
        jpeg_simple_progression(&c);
    // Replaces the script that jpeg_simple_progression may have set. scan_info points into
    // options.scans, which has to stay unchanged until compression is finished.
    if (!options.scans.empty()) {
        c.scan_info = options.scans.data();
        c.num_scans = int(options.scans.size());
    }
    c.restart_interval = unsigned(options.restartInterval);
    c.restart_in_rows = options.restartRows;
    if (!options.adobeMarker)
        c.write_Adobe_marker = FALSE;
    jpeg_start_compress(&c, TRUE);
    Bytes row(size_t(width) * size_t(components));
    // jpeg_write_scanlines advances next_scanline, which is also the row number the filler is
    // asked for.
    while (c.next_scanline < c.image_height) {
        rows(int(c.next_scanline), row.data());
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&c, &rowPointer, 1);
    }
    jpeg_finish_compress(&c);
}

struct TCompressor {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    TCompressor()
    {
        // The error manager must be in place before jpeg_create_compress, which already reports
        // failures through it.
        c.err = jpeg_std_error(&errors);
        errors.error_exit = AbortOnError;
        jpeg_create_compress(&c);
    }
    ~TCompressor() { jpeg_destroy_compress(&c); }
};

}  // namespace

std::vector<jpeg_scan_info> FinestProgression(int components, int bits)
{
    std::vector<jpeg_scan_info> scans;
    // A component of -1 means all of them in one scan. Only DC scans use that, as progressive JPEG
    // allows a single component in an AC scan.
    const auto add = [&](int component, int ss, int se, int ah, int al) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = component < 0 ? components : 1;
        for (int i = 0; i < scan.comps_in_scan; ++i)
            scan.component_index[i] = component < 0 ? i : component;
        scan.Ss = ss;
        scan.Se = se;
        scan.Ah = ah;
        scan.Al = al;
        scans.push_back(scan);
    };
    // the DC of all components at once, then its refinements
    add(-1, 0, 0, 0, bits);
    // With 10 bits the first DC scan drops the low 10 bits and ten more bring them back one by one
    // (10 to 9, down to 1 to 0): 11 scans.
    for (int al = bits - 1; al >= 0; --al)
        add(-1, 0, 0, al + 1, al);
    // The 63 AC coefficients take 11 scans apiece at 10 bits, 693 a component. Three components
    // make 2,079, and the 11 DC scans bring the total to 2,090.
    for (int c = 0; c < components; ++c)
        for (int k = 1; k < 64; ++k) {
            add(c, k, k, 0, bits);
            for (int al = bits - 1; al >= 0; --al)
                add(c, k, k, al + 1, al);
        }
    return scans;
}

TSamples NoisySamples(int width, int height, int components, uint32_t seed)
{
    TSamples s{width, height, components, Bytes(size_t(width) * size_t(height) * size_t(components))};
    std::minstd_rand noise(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                double wave = 0.5 + 0.25 * std::sin(x * (0.05 + 0.02 * c) + seed) +
                              0.2 * std::cos(y * (0.07 + 0.01 * c) + 0.3 * x * 0.01);
                // The wave stays between 0.05 and 0.95, about 12 to 242 here, and the noise adds
                // -20 to 20. The sum can thus leave the range of a byte, which is why it is
                // clamped.
                int v = int(wave * 255) + int(noise() % 41) - 20;
                s.At(x, y)[c] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
    return s;
}

TSamples ConstantSamples(int width, int height, int components, uint8_t value)
{
    return TSamples{width, height, components, Bytes(size_t(width) * size_t(height) * size_t(components), value)};
}

Bytes Encode(const TSamples& samples, const TEncodeOptions& options)
{
    TCompressor compressor;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer with malloc and sets `buffer` and `size` for good when
    // compression finishes, so they are read only after Compress, and freeing the buffer is left
    // to the caller.
    jpeg_mem_dest(&compressor.c, &buffer, &size);
    const size_t rowBytes = size_t(samples.width) * size_t(samples.components);
    Compress(compressor.c, samples.width, samples.height, samples.components,
             [&](int y, uint8_t* row) { std::copy_n(samples.At(0, y), rowBytes, row); }, options);
    Bytes file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

void WriteJpeg(const std::string& path, int width, int height, const TRowFiller& rows, int quality)
{
    WriteJpeg(path, width, height, 3, rows, {.quality = quality});
}

void WriteJpeg(const std::string& path, int width, int height, int components, const TRowFiller& rows,
               const TEncodeOptions& options)
{
    FILE* file = OpenFile(path, "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path);
    {
        TCompressor compressor;
        jpeg_stdio_dest(&compressor.c, file);
        Compress(compressor.c, width, height, components, rows, options);
    }
    if (std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path);
}

std::vector<TSegment> Segments(const Bytes& file)
{
    std::vector<TSegment> segments;
    if (file.size() < 2 || file[0] != 0xFF || file[1] != 0xD8)
        return segments;
    segments.push_back({0, 0xD8, 0, 2});
    size_t pos = 2;
    while (pos + 1 < file.size() && file[pos] == 0xFF) {
        // A marker may be preceded by extra 0xFF bytes; skipping them leaves `pos` on the last
        // one, right before the marker byte.
        while (pos + 2 < file.size() && file[pos + 1] == 0xFF)
            ++pos;  // fill bytes
        const uint8_t marker = file[pos + 1];
        // EOI, TEM and the restart markers have no length field, so they take just 2 bytes.
        if (marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            segments.push_back({pos, marker, 0, pos + 2});
            pos += 2;
            if (marker == 0xD9)
                break;
            continue;
        }
        if (pos + 3 >= file.size())
            break;
        const size_t length = (size_t(file[pos + 2]) << 8) | file[pos + 3];
        // The length counts its own two bytes but not the marker's. A segment at 2 with length 16
        // ends at 20, and even a length of 0 moves the walk forward.
        size_t end = pos + 2 + length;
        if (marker == 0xDA) {
            // entropy-coded data up to the next marker that is neither stuffing nor a restart
            while (end + 1 < file.size() &&
                   !(file[end] == 0xFF && file[end + 1] != 0 && !(file[end + 1] >= 0xD0 && file[end + 1] <= 0xD7)))
                ++end;
        }
        // In a file cut short the end is held at the file's size, while `length` keeps what the
        // field claims.
        if (end > file.size())
            end = file.size();
        segments.push_back({pos, marker, length, end});
        pos = end;
    }
    return segments;
}

const TSegment* FindSegment(const std::vector<TSegment>& segments, uint8_t marker, int n)
{
    for (const TSegment& s : segments)
        if (s.marker == marker && n-- == 0)
            return &s;
    return nullptr;
}

void SetFrameSize(Bytes& file, uint16_t width, uint16_t height)
{
    for (const TSegment& s : Segments(file)) {
        // C4, C8 and CC lie in the frame headers' range but mean Huffman tables, a reserved marker
        // and arithmetic conditioning.
        const bool frame = s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 &&
                           s.marker != 0xCC;
        if (!frame)
            continue;
        // FF Cn, length (2), precision (1), height (2), width (2)
        file[s.offset + 5] = uint8_t(height >> 8);
        file[s.offset + 6] = uint8_t(height);
        file[s.offset + 7] = uint8_t(width >> 8);
        file[s.offset + 8] = uint8_t(width);
        return;
    }
}

std::vector<TClaim> SmallFilesClaimingHugePictures()
{
    std::vector<TClaim> claims;
    TEncodeOptions scans;
    scans.scans = FinestProgression(3);
    claims.push_back({"scans.jpg", 20000, Encode(NoisySamples(16, 16, 3), scans)});
    TEncodeOptions arithmetic;
    arithmetic.arithmetic = true;
    for (const int side : {30000, 50000})
        claims.push_back({"arithmetic-" + std::to_string(side) + ".jpg", side, Encode(NoisySamples(128, 96, 3), arithmetic)});
    // The arithmetic options are used again, so the grey file is arithmetic-coded too; the input
    // space has to match its single component.
    arithmetic.inputSpace = JCS_GRAYSCALE;
    claims.push_back({"grey.jpg", 65500, Encode(ConstantSamples(16, 16, 1, 90), arithmetic)});
    // Only the size fields change and the coded data stays small. The largest side, 65500, still
    // fits the 16-bit field.
    for (TClaim& claim : claims)
        SetFrameSize(claim.file, uint16_t(claim.side), uint16_t(claim.side));
    return claims;
}

}  // namespace testkit::jpeg
