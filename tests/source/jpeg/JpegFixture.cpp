/*
 * Makes JPEG files in memory from synthetic samples, decodes files with libjpeg as a reference,
 * and finds or patches their marker segments. NoisySamples and ConstantSamples supply pixels for
 * Encode, and its bytes can go to DecodeReference or through SetFrameSize, which relies on the
 * walk in Segments. The two directions treat libjpeg errors differently: the compressor aborts the
 * process, while the decompressor jumps back and reports the error code in its result. Each call
 * sets up and destroys its own libjpeg object, so nothing is carried from one call to the next.
 */
#include "JpegFixture.h"

#include "../TestFiles.h"

#include <jerror.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <random>

namespace jpegtest {

namespace {

// the compressor never fails on what the tests give it; if it does, the fixture is wrong
[[noreturn]] void AbortOnError(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    std::fprintf(stderr, "test fixture: libjpeg compressor: %s\n", text);
    std::abort();
}

// `pub` must stay the first member: libjpeg is given only its address, and JumpOnError casts that
// address back to the whole struct to reach `jump`.
struct TJumpErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump is valid only while ReferenceLoop,
// which called setjmp, is still running.
[[noreturn]] void JumpOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TJumpErrors*>(info->err)->jump, 1);
}

// Silences only the printing; libjpeg still counts warnings in num_warnings, which the reference
// reports.
void Quiet(j_common_ptr) {}

// Everything that changes after the setjmp lives behind `out` and `info`, not in this frame's
// registers.
void ReferenceLoop(const Bytes* file, J_COLOR_SPACE outSpace, TQuantize quantize, TReference* out,
                   jpeg_decompress_struct* info, TJumpErrors* errors)
{
    // Set before the first libjpeg call, since any of them may fail. After a jump, the rows
    // already decoded stay in `out` beside the error code.
    if (setjmp(errors->jump) != 0) {
        out->error = errors->pub.msg_code;
        out->warnings = errors->pub.num_warnings;
        return;
    }
    jpeg_create_decompress(info);
    jpeg_mem_src(info, file->data(), static_cast<unsigned long>(file->size()));
    jpeg_read_header(info, TRUE);
    // These settings have to come between the header, whose reading fills in the defaults, and
    // jpeg_start_decompress, which fixes the decoding modules from them.
    info->dct_method = JDCT_FLOAT;
    info->do_fancy_upsampling = TRUE;
    info->do_block_smoothing = TRUE;
    info->out_color_space = outSpace;
    if (quantize.colours > 0) {
        info->quantize_colors = TRUE;
        info->desired_number_of_colors = quantize.colours;
        info->two_pass_quantize = quantize.twoPass ? TRUE : FALSE;
        info->dither_mode = JDITHER_FS;
    }
    jpeg_start_decompress(info);
    // The map is ready here even for the two-pass quantizer, as jpeg_start_decompress runs its
    // counting pass first. Entries are packed as 0xRRGGBB; grey has a single component, so `last`
    // is 0 and level 100 becomes 0x646464.
    for (int i = 0; info->quantize_colors && i < info->actual_number_of_colors; ++i) {
        const int last = info->out_color_components - 1;
        out->colourMap.push_back((uint32_t(info->colormap[0][i]) << 16) |
                                 (uint32_t(info->colormap[last > 0 ? 1 : 0][i]) << 8) | info->colormap[last][i]);
    }
    out->pixels.width = int(info->output_width);
    out->pixels.height = int(info->output_height);
    out->pixels.components = info->output_components;
    // When quantizing, output_components is 1 even for colour, as each pixel is one index. The
    // zero fill is what rows keep if an error stops the loop below.
    out->pixels.values.assign(size_t(info->output_width) * info->output_height * size_t(info->output_components), 0);
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = out->pixels.At(0, int(info->output_scanline));
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    // Read only now because finishing reads on to the end of the image and may add warnings.
    out->warnings = errors->pub.num_warnings;
}

}  // namespace

// The same arguments give the same samples, as the generator is seeded and its sequence is fixed
// by the standard.
TSamples NoisySamples(int width, int height, int components, uint32_t seed)
{
    TSamples s{width, height, components, Bytes(size_t(width) * size_t(height) * size_t(components))};
    std::minstd_rand noise(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                double wave = 0.5 + 0.25 * std::sin(x * (0.05 + 0.02 * c) + seed) +
                              0.2 * std::cos(y * (0.07 + 0.01 * c) + 0.3 * x * 0.01);
                // The wave lies between 0.05 and 0.95, so 12 to 242 after scaling; noise of -20 to
                // 20 widens that to -8 to 262, hence the clamp.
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
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    errors.error_exit = AbortOnError;
    jpeg_create_compress(&c);
    // A null buffer makes jpeg_mem_dest allocate one and enlarge it as needed. It belongs to this
    // function, and destroying the compressor does not free it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(samples.width);
    c.image_height = JDIMENSION(samples.height);
    c.input_components = samples.components;
    c.in_color_space = options.inputSpace;
    // Derives the stored colour space from in_color_space, which must therefore be set already;
    // the options below then override these defaults.
    jpeg_set_defaults(&c);
    if (options.setStoredSpace)
        jpeg_set_colorspace(&c, options.storedSpace);
    jpeg_set_quality(&c, options.quality, TRUE);
    // Has to follow the colour space calls, which reset the sampling factors. Only the first of
    // several components takes the options: 2 x 2 there against 1 x 1 elsewhere stores the others
    // at half width and height. A single component is kept at 1 x 1.
    for (int i = 0; i < c.num_components; ++i) {
        c.comp_info[i].h_samp_factor = (i == 0 && c.num_components > 1) ? options.hSampling : 1;
        c.comp_info[i].v_samp_factor = (i == 0 && c.num_components > 1) ? options.vSampling : 1;
    }
    c.arith_code = options.arithmetic ? TRUE : FALSE;
    // Builds the scan script from the component count and stored colour space, so both must be
    // settled by now.
    if (options.progressive)
        jpeg_simple_progression(&c);
    c.restart_in_rows = options.restartRows;
    if (!options.adobeMarker)
        c.write_Adobe_marker = FALSE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // libjpeg's row type is not const, but the compressor only reads the row.
        auto row = const_cast<JSAMPROW>(samples.At(0, int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    // `buffer` and `size` are final only after this call, which flushes the remaining data, so the
    // copy is taken afterwards.
    jpeg_finish_compress(&c);
    Bytes file(buffer, buffer + size);
    std::free(buffer);
    jpeg_destroy_compress(&c);
    return file;
}

TReference DecodeReference(const Bytes& file, J_COLOR_SPACE outSpace, TQuantize quantize)
{
    TReference out;
    jpeg_decompress_struct info{};
    TJumpErrors errors{};
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = JumpOnError;
    errors.pub.output_message = Quiet;
    ReferenceLoop(&file, outSpace, quantize, &out, &info, &errors);
    // Reached after success and after a jump alike, so the decompressor's memory is released on
    // both paths.
    jpeg_destroy_decompress(&info);
    return out;
}

// Lists the segments in file order, each with its marker's offset and the offset just past its
// end. Without a start-of-image marker the list is empty; on a damaged file the walk stops at the
// first place where no marker is found.
std::vector<TSegment> Segments(const Bytes& file)
{
    std::vector<TSegment> segments;
    if (file.size() < 2 || file[0] != 0xFF || file[1] != 0xD8)
        return segments;
    segments.push_back({0, 0xD8, 0, 2});
    size_t pos = 2;
    while (pos + 1 < file.size() && file[pos] == 0xFF) {
        while (pos + 2 < file.size() && file[pos + 1] == 0xFF)
            ++pos;  // fill bytes
        const uint8_t marker = file[pos + 1];
        // End of image, TEM and the restart markers stand alone: no length field follows them.
        if (marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            segments.push_back({pos, marker, 0, pos + 2});
            pos += 2;
            if (marker == 0xD9)
                break;
            continue;
        }
        if (pos + 3 >= file.size())
            break;
        // The length counts its own two bytes but not the marker's: a segment at 100 with length
        // 17 ends at 100 + 2 + 17 = 119.
        const size_t length = (size_t(file[pos + 2]) << 8) | file[pos + 3];
        size_t end = pos + 2 + length;
        // The length covers only the scan header, so the data is added to this segment; a
        // progressive file gives one such segment per scan.
        if (marker == 0xDA) {
            // entropy-coded data up to the next marker that is neither stuffing nor a restart
            while (end + 1 < file.size() &&
                   !(file[end] == 0xFF && file[end + 1] != 0 && !(file[end + 1] >= 0xD0 && file[end + 1] <= 0xD7)))
                ++end;
        }
        // A truncated file may declare more than it holds; `end` never points past the data.
        if (end > file.size())
            end = file.size();
        segments.push_back({pos, marker, length, end});
        pos = end;
    }
    return segments;
}

// `n` skips that many earlier matches, 0 giving the first. The pointer refers into the caller's
// vector and is valid only as long as that is neither changed nor destroyed.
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
        // C4, C8 and CC lie within the frame range but are not frame headers: Huffman tables, a
        // reserved code and arithmetic conditioning.
        const bool frame = s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 &&
                           s.marker != 0xCC;
        if (!frame)
            continue;
        // FF Cn, length (2), precision (1), height (2), width (2)
        file[s.offset + 5] = uint8_t(height >> 8);
        // Height is stored before width, high byte first: 1000 becomes 03 E8. Only the first frame
        // header changes, and the scan data stays as encoded for the old size.
        file[s.offset + 6] = uint8_t(height);
        file[s.offset + 7] = uint8_t(width >> 8);
        file[s.offset + 8] = uint8_t(width);
        return;
    }
}

std::string WriteFile(const std::string& name, const Bytes& bytes) { return fixture::WriteFile(name, bytes); }

}  // namespace jpegtest
