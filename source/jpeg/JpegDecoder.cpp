#include "JpegDecoder.h"

#include "PixelMemory.h"

#include "JpegError.h"

#include <cerrno>
#include <climits>
#include <string>

#include <jerror.h>

namespace vardolin {

// Nothing in the frames between the guard's setjmp and libjpeg's error_exit has a destructor: the
// guard and the steps hold plain data only, so the jump skips no C++ clean-up.

TJpegDecoder::TJpegDecoder(const uint8_t* data, size_t size)
{
    info_.err = jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = ErrorExit;
    errors_.pub.emit_message = EmitMessage;
    errors_.pub.output_message = OutputMessage;
    progress_.progress_monitor = Progress;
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
        info_.progress = &progress_;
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

// A large arithmetic-coded picture whose data libjpeg finds corrupt or cut short is refused at
// the first such warning, with that warning's code, as the Huffman guard of TJPEGImage refuses
// one: libjpeg would go on inventing what is missing (123 bytes claiming 65500 x 65500: 40 s and
// 4 GB). A count of bytes cannot tell such a file from a real one, as that guard does, because
// arithmetic coding holds a flat picture of that size in about as few bytes. Other warnings, and
// every warning of other pictures, are counted as libjpeg counts them and dropped.
void TJpegDecoder::EmitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;  // trace messages
    ++info->err->num_warnings;
    Keep(info);
    if (!info->is_decompressor)
        return;
    const auto* decompress = reinterpret_cast<const jpeg_decompress_struct*>(info);
    switch (info->err->msg_code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        if (decompress->arith_code && BlockCount(*decompress) > LargePicture)
            Refuse(info, info->err->msg_code);
        break;
    default:
        break;
    }
}

// the warning's text among the kept ones; never throws back into libjpeg's frames
void TJpegDecoder::Keep(j_common_ptr info)
{
    auto& warnings = reinterpret_cast<TErrorManager*>(info->err)->warnings;
    char text[JMSG_LENGTH_MAX] = {};
    info->err->format_message(info, text);
    try {
        for (auto& [kept, times] : warnings)
            if (kept == text) {
                ++times;
                return;
            }
        if (warnings.size() < MaxWarnings)
            warnings.emplace_back(text, 1);
    } catch (...) {
        // no memory for a text: the warning is counted in num_warnings alone
    }
}

std::vector<std::string> TJpegDecoder::Warnings() const
{
    std::vector<std::string> texts;
    for (const auto& [text, times] : errors_.warnings)
        texts.push_back(times > 1 ? text + " (" + std::to_string(times) + " times)" : text);
    return texts;
}

void TJpegDecoder::Refuse(j_common_ptr info, int code)
{
    reinterpret_cast<TErrorManager*>(info->err)->refused = true;
    info->err->msg_code = code;
    ErrorExit(info);
}

void TJpegDecoder::Progress(j_common_ptr info)
{
    if (!info->is_decompressor)
        return;
    const auto* decompress = reinterpret_cast<const jpeg_decompress_struct*>(info);
    if (decompress->input_scan_number > ScanLimit(*decompress)) {
        reinterpret_cast<TErrorManager*>(info->err)->tooManyScans = true;
        Refuse(info, JWRN_BOGUS_PROGRESSION);
    }
}

int TJpegDecoder::ScanLimit(const jpeg_decompress_struct& info)
{
    return BlockCount(info) > LargePicture ? LargePictureScans : MaxScans;
}

// warnings and trace messages go nowhere: libjpeg goes on as it would after them
void TJpegDecoder::OutputMessage(j_common_ptr) {}

uint64_t TJpegDecoder::BlockCount(const jpeg_decompress_struct& info)
{
    uint64_t blocks = 0;
    if (info.comp_info)
        for (int i = 0; i < info.num_components; ++i)
            blocks += uint64_t(info.comp_info[i].width_in_blocks) * uint64_t(info.comp_info[i].height_in_blocks);
    return blocks;
}

void TJpegDecoder::Guarded(TStep step, void* arg)
{
    if (failed_)
        ThrowFailure();
    if (setjmp(errors_.jump) != 0) {
        // back from error_exit: libjpeg's frames are gone, throwing is safe now
        failed_ = true;
        ThrowFailure();
    }
    step(&info_, arg);
}

void TJpegDecoder::ThrowFailure() const
{
    // a limit of ours, not a fault of the file
    if (errors_.tooManyScans)
        throw ELimitExceeded("The JPEG file has more than " + std::to_string(ScanLimit(info_)) +
                             " scans, the most that is read of a picture of its size.");
    switch (errors_.code) {
    // libjpeg's memory refusals: its own allocation failed, or a picture that needs more than
    // max_memory_to_use asked for the backing store this build has not; both are the one
    // memory message that every other path gives
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
        throw EOutOfResources(SysErrorMessage(ENOMEM));
    default:
        throw EJPEG(errors_.code);
    }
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
    if (ahead_)
        ahead_->Writing(int64_t(info_.output_scanline) + int64_t(read.count));
    Guarded(
        [](j_decompress_ptr info, void* arg) {
            auto* r = static_cast<TRead*>(arg);
            // JSAMPARRAY is not const-qualified; libjpeg only writes through the rows
            r->got = jpeg_read_scanlines(info, const_cast<JSAMPARRAY>(r->rows), r->count);
        },
        &read);
    return int(read.got);
}

int TJpegDecoder::SkipScanlines(int count)
{
    struct TSkip {
        JDIMENSION count;
        JDIMENSION done;
    } skip{JDIMENSION(count > 0 ? count : 0), 0};
    Guarded(
        [](j_decompress_ptr info, void* arg) {
            auto* s = static_cast<TSkip*>(arg);
            s->done = jpeg_skip_scanlines(info, s->count);
        },
        &skip);
    return int(skip.done);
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
