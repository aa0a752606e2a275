/*
 * Decodes a whole in-memory JPEG in one call with fixed libjpeg settings, writing each scanline
 * straight into memory the caller supplies. That memory is asked for only after decompression has
 * started, because the output size is not settled before then.
 */
#include "LibjpegReference.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace testkit::jpeg {

namespace {

// libjpeg requires error_exit not to return, so after printing the message this aborts instead of
// unwinding.
[[noreturn]] void Fail(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    std::fprintf(stderr, "libjpeg reference: %s\n", text);
    std::abort();
}

}  // namespace

void LibjpegDecode(const std::vector<uint8_t>& file, const std::function<uint8_t*(size_t bytes)>& memory,
                   bool quantized, bool twoPass)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = Fail;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    // Reading the header fills in the default settings, so the overrides below have to come after
    // it.
    jpeg_read_header(&info, TRUE);
    info.dct_method = JDCT_FLOAT;
    info.do_fancy_upsampling = TRUE;
    info.do_block_smoothing = TRUE;
    if (info.num_components == 3)
        info.out_color_space = quantized && twoPass ? JCS_RGB : JCS_EXT_BGR;
    if (quantized) {
        info.quantize_colors = TRUE;
        info.desired_number_of_colors = 236;
        info.dither_mode = JDITHER_FS;
        info.two_pass_quantize = twoPass ? TRUE : FALSE;
    }
    jpeg_start_decompress(&info);
    // output_components: 1 for quantized indices
    const size_t stride = (size_t(info.output_width) * size_t(info.output_components) + 3) & ~size_t(3);
    // Five pixels of 3 bytes make 15 bytes, and (15 + 3) & ~3 gives a stride of 16.
    uint8_t* out = memory(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

}  // namespace testkit::jpeg
