/*
 * Decodes a JPEG through a plain libjpeg scanline loop to give tests an expected picture, and
 * counts the rows in which a bitmap departs from it. DecodeReference owns the decompressor and its
 * error manager, while ReferenceLoop does the decoding under setjmp, so a fatal libjpeg error
 * comes back as a code in TReference. CutLoadOptions fills in the row set that KeptRowsThatDiffer
 * later consults, so the options used for loading should also be passed to the comparison.
 */
#include "JpegReference.h"

#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace jpegtest {

namespace {

struct TJumpErrors {
    // Has to stay the first member: libjpeg keeps a pointer to pub, and JumpOnError casts that
    // pointer back to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, so control goes back to the setjmp in
// ReferenceLoop.
[[noreturn]] void JumpOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TJumpErrors*>(info->err)->jump, 1);
}

void Quiet(j_common_ptr) {}

// Everything that changes after the setjmp lives behind `out` and `info`, not in this frame's
// registers.
void ReferenceLoop(const Bytes* file, J_COLOR_SPACE outSpace, TQuantize quantize, TReference* out,
                   jpeg_decompress_struct* info, TJumpErrors* errors)
{
    if (setjmp(errors->jump) != 0) {
        out->error = errors->pub.msg_code;
        out->warnings = errors->pub.num_warnings;
        return;
    }
    jpeg_create_decompress(info);
    jpeg_mem_src(info, file->data(), static_cast<unsigned long>(file->size()));
    jpeg_read_header(info, TRUE);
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
    // The colour map is complete only after jpeg_start_decompress, which also runs the first pass
    // of two-pass quantization.
    for (int i = 0; info->quantize_colors && i < info->actual_number_of_colors; ++i) {
        // With three components last is 2 and the bytes come from maps 0, 1 and 2; with one
        // component last is 0 and map 0 fills all three bytes, giving a grey.
        const int last = info->out_color_components - 1;
        out->colourMap.push_back((uint32_t(info->colormap[0][i]) << 16) |
                                 (uint32_t(info->colormap[last > 0 ? 1 : 0][i]) << 8) | info->colormap[last][i]);
    }
    out->pixels.width = int(info->output_width);
    out->pixels.height = int(info->output_height);
    out->pixels.components = info->output_components;
    out->pixels.values.assign(size_t(info->output_width) * info->output_height * size_t(info->output_components), 0);
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = out->pixels.At(0, int(info->output_scanline));
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    out->warnings = errors->pub.num_warnings;
}

}  // namespace

TReference DecodeReference(const Bytes& file, J_COLOR_SPACE outSpace, TQuantize quantize)
{
    TReference out;
    jpeg_decompress_struct info{};
    TJumpErrors errors{};
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = JumpOnError;
    errors.pub.output_message = Quiet;
    ReferenceLoop(&file, outSpace, quantize, &out, &info, &errors);
    // Reached after success and after a jump alike, so the decompressor's memory is released
    // either way.
    jpeg_destroy_decompress(&info);
    return out;
}

vardolin::TLoadOptions CutLoadOptions(vardolin::TLoadOptions options, const std::vector<std::pair<int64_t, int64_t>>& rows,
                                      int width, int height, unsigned threads)
{
    options.Limits.Threads = std::make_shared<vardolin::TThreadBudget>(threads);
    // An empty list leaves Cut just as the caller passed it.
    if (!rows.empty()) {
        options.Cut.Rows = vardolin::TRowSet(rows, height);
        options.Cut.PictureWidth = width;
        options.Cut.PictureHeight = height;
    }
    return options;
}

int KeptRowsThatDiffer(const vardolin::TBitmap& bitmap, const vardolin::TLoadOptions& options, const TReference& ref,
                       int& compared)
{
    int differ = 0;
    compared = 0;
    for (int y = 0; y < ref.pixels.height; ++y) {
        if (!options.Cut.Rows.Contains(y))
            continue;  // not read: undefined
        ++compared;
        // Adds one for a differing row, however many of its pixels differ.
        differ += !std::equal(bitmap.ScanLine(y), bitmap.ScanLine(y) + ref.pixels.width, ref.pixels.At(0, y));
    }
    return differ;
}

std::vector<std::string> JpegFilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".jpg")
            files.push_back(entry.path().string());
    // directory_iterator gives no fixed order, so sorting keeps runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace jpegtest
