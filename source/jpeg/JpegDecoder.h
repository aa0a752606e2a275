#pragma once
// TJpegDecoder: one libjpeg decompressor (6b interface) over a file's bytes in memory.
//
// libjpeg reports an error by calling error_exit, which must not return. Ours jumps (longjmp) back
// to the guard around the libjpeg call that failed, so that libjpeg's C frames are left without
// unwinding; the guard then throws EJPEG with libjpeg's message code. After an error the
// decompressor is only fit for destruction. Warnings are not reported: a file cut short decodes
// as libjpeg decodes it (its memory source inserts an end-of-image marker).

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

namespace vardolin {

class TJpegDecoder {
public:
    // Creates the decompressor and points it at `size` bytes at `data`, which must outlive it.
    // An empty buffer is libjpeg's "Empty input file" (42).
    TJpegDecoder(const uint8_t* data, size_t size);
    ~TJpegDecoder();
    TJpegDecoder(const TJpegDecoder&) = delete;
    TJpegDecoder& operator=(const TJpegDecoder&) = delete;

    // the decompression parameters, to read after ReadHeader and to set before Start
    jpeg_decompress_struct& Info() { return info_; }

    // Each of these runs one libjpeg step; a libjpeg error throws EJPEG.
    void ReadHeader();                  // jpeg_read_header, an image required
    void CalcOutputDimensions();        // output_width, output_height, components
    void Start();                       // jpeg_start_decompress (absorbs a multi-scan file whole)
    // Up to `count` rows into rows[0..count); returns how many came (0 only when none are left).
    int ReadScanlines(uint8_t* const* rows, int count);
    void Finish();                      // jpeg_finish_decompress: reads up to the end-of-image marker

    // libjpeg's working memory (whole-image coefficient buffers of a multi-scan file) in bytes;
    // a file that needs more fails with libjpeg's own error instead of taking it. At least 1.
    void SetMemoryLimit(uint64_t bytes);

private:
    struct TErrorManager {
        jpeg_error_mgr pub;  // first: libjpeg's pointer to it is a pointer to the whole
        std::jmp_buf jump;
        int code = 0;
    };
    using TStep = void (*)(j_decompress_ptr info, void* arg);

    [[noreturn]] static void ErrorExit(j_common_ptr info);
    static void OutputMessage(j_common_ptr info);
    // runs step(info, arg) under the jump guard; throws EJPEG after a jump
    void Guarded(TStep step, void* arg);

    TErrorManager errors_;
    jpeg_decompress_struct info_{};
    bool failed_ = false;
};

}  // namespace vardolin
