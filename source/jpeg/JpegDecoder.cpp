#include "JpegDecoder.h"

#include "JpegError.h"

#include <climits>

namespace vardolin {

// Nothing in the frames between the guard's setjmp and libjpeg's error_exit has a destructor: the
// guard and the steps hold plain data only, so the jump skips no C++ clean-up.

TJpegDecoder::TJpegDecoder(const uint8_t* data, size_t size)
{
    info_.err = jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = ErrorExit;
    errors_.pub.output_message = OutputMessage;
    struct TSource {
        const uint8_t* data;
        size_t size;
    } source{data, size};
    try {
        Guarded([](j_decompress_ptr info, void*) { jpeg_create_decompress(info); }, nullptr);
        Guarded(
            [](j_decompress_ptr info, void* arg) {
                auto* s = static_cast<TSource*>(arg);
                // refuses an empty buffer with JERR_INPUT_EMPTY; past the end it supplies a fake
                // end-of-image marker and warns, and never reads beyond `size` bytes
                jpeg_mem_src(info, s->data, static_cast<unsigned long>(s->size));
            },
            &source);
    } catch (...) {
        jpeg_destroy_decompress(&info_);  // no destructor runs for a constructor that throws
        throw;
    }
}

TJpegDecoder::~TJpegDecoder()
{
    // safe on a decompressor that failed at any point, creation included (it checks for memory)
    jpeg_destroy_decompress(&info_);
}

void TJpegDecoder::ErrorExit(j_common_ptr info)
{
    auto* errors = reinterpret_cast<TErrorManager*>(info->err);
    errors->code = info->err->msg_code;
    std::longjmp(errors->jump, 1);
}

// warnings and trace messages go nowhere: libjpeg goes on as it would after them
void TJpegDecoder::OutputMessage(j_common_ptr) {}

void TJpegDecoder::Guarded(TStep step, void* arg)
{
    if (failed_)
        throw EJPEG(errors_.code);
    if (setjmp(errors_.jump) != 0) {
        // back from error_exit: libjpeg's frames are gone, throwing is safe now
        failed_ = true;
        throw EJPEG(errors_.code);
    }
    step(&info_, arg);
}

void TJpegDecoder::ReadHeader()
{
    Guarded([](j_decompress_ptr info, void*) { jpeg_read_header(info, TRUE); }, nullptr);
}

void TJpegDecoder::CalcOutputDimensions()
{
    Guarded([](j_decompress_ptr info, void*) { jpeg_calc_output_dimensions(info); }, nullptr);
}

void TJpegDecoder::Start()
{
    Guarded([](j_decompress_ptr info, void*) { jpeg_start_decompress(info); }, nullptr);
}

int TJpegDecoder::ReadScanlines(uint8_t* const* rows, int count)
{
    struct TRead {
        uint8_t* const* rows;
        JDIMENSION count;
        JDIMENSION got;
    } read{rows, JDIMENSION(count > 0 ? count : 0), 0};
    Guarded(
        [](j_decompress_ptr info, void* arg) {
            auto* r = static_cast<TRead*>(arg);
            // JSAMPARRAY is not const-qualified; libjpeg only writes through the rows
            r->got = jpeg_read_scanlines(info, const_cast<JSAMPARRAY>(r->rows), r->count);
        },
        &read);
    return int(read.got);
}

void TJpegDecoder::Finish()
{
    Guarded([](j_decompress_ptr info, void*) { jpeg_finish_decompress(info); }, nullptr);
}

void TJpegDecoder::SetMemoryLimit(uint64_t bytes)
{
    // 0 would mean no limit at all
    info_.mem->max_memory_to_use = long(bytes == 0 ? 1 : (bytes > uint64_t(LONG_MAX) ? LONG_MAX : bytes));
}

}  // namespace vardolin
