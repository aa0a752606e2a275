#pragma once
// TJpegDecoder: one libjpeg decompressor (6b interface) over a file's bytes in memory.
//
// libjpeg reports an error by calling error_exit, which must not return. Ours jumps (longjmp) back
// to the guard around the libjpeg call that failed, so that libjpeg's C frames are left without
// unwinding; the guard then throws EJPEG with libjpeg's message code. After an error the
// decompressor is only fit for destruction. Warnings do not stop the decoding: a file cut short
// decodes as libjpeg decodes it (its memory source inserts an end-of-image marker) - except in a
// large arithmetic-coded picture, where the first warning that the data is corrupt or cut short
// refuses it (Refused()). Each warning's text is kept (Warnings()) for whoever wants to tell it.
// A file of more scans than ScanLimit is refused as the next scan begins.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <string>
#include <vector>

#include "JpegError.h"

namespace vardolin {

class TPrefault;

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
    // With SetRowsAhead, the rows up to the last asked for are announced to it first.
    int ReadScanlines(uint8_t* const* rows, int count);
    // the prefault of the bitmap that the rows are stored into, in the order libjpeg gives them
    // (nullptr: none); it must outlive the reads
    void SetRowsAhead(TPrefault* ahead) { ahead_ = ahead; }
    // jpeg_skip_scanlines: the rows are decoded no further than later rows need; how many it passed
    int SkipScanlines(int count);
    void Finish();                      // jpeg_finish_decompress: reads up to the end-of-image marker

    // 8 x 8 blocks of all components together, once the header is read
    static uint64_t BlockCount(const jpeg_decompress_struct& info);
    // Blocks above which a picture is large: about 45 megapixels of colour. A large picture whose
    // data is nearly all missing or corrupt would have libjpeg spend many seconds and the
    // bitmap's whole memory inventing it from a few bytes.
    static constexpr uint64_t LargePicture = uint64_t(1) << 20;
    // Scans a file may hold: encoders write 2 to 11 for a progressive file (libjpeg's own script
    // 10, 6 for grey). Every scan passes over the blocks of its components in the whole-image
    // coefficient buffer, about 45 ms a scan at 20000 x 20000, so a few thousand tiny scans of a
    // large picture take a minute from a file of a few hundred kilobytes: a large picture may
    // hold fewer, LargePictureScans (1.5 s there).
    static constexpr int MaxScans = 100;
    static constexpr int LargePictureScans = 32;
    // the scans a file of that header may hold: MaxScans, LargePictureScans for a large picture
    static int ScanLimit(const jpeg_decompress_struct& info);

    // The last error was the refusal of a large arithmetic-coded picture whose data is corrupt or
    // cut short, or of a file of too many scans: nothing of it is worth keeping.
    bool Refused() const { return errors_.refused; }

    // libjpeg's warnings so far, in the order they came, each text once: libjpeg's own text
    // ("Premature end of JPEG file"), followed by " (N times)" where it came more than once
    std::vector<std::string> Warnings() const;

    // libjpeg's working memory (whole-image coefficient buffers of a multi-scan file) in bytes;
    // a file that needs more fails with libjpeg's own error instead of taking it. At least 1.
    void SetMemoryLimit(uint64_t bytes);
    uint64_t MemoryLimit() const { return uint64_t(info_.mem->max_memory_to_use); }

private:
    struct TErrorManager {
        jpeg_error_mgr pub;  // first: libjpeg's pointer to it is a pointer to the whole
        std::jmp_buf jump;
        int code = 0;
        bool refused = false;
        bool tooManyScans = false;  // refused for its scans: the message names the limit
        // distinct warning texts and how often each came; a corrupt file may warn at every row,
        // so only the first MaxWarnings texts are kept
        std::vector<std::pair<std::string, int>> warnings;
    };
    static constexpr size_t MaxWarnings = 8;
    using TStep = void (*)(j_decompress_ptr info, void* arg);

    [[noreturn]] static void ErrorExit(j_common_ptr info);
    static void EmitMessage(j_common_ptr info, int level);
    static void Keep(j_common_ptr info);
    [[noreturn]] static void Refuse(j_common_ptr info, int code);
    static void OutputMessage(j_common_ptr info);
    // libjpeg's progress monitor, called before each row of blocks is taken in and each call for
    // rows: refuses a scan beyond ScanLimit
    static void Progress(j_common_ptr info);
    // runs step(info, arg) under the jump guard; throws ThrowFailure's exception after a jump
    void Guarded(TStep step, void* arg);
    // the exception for the failure libjpeg reported: ELimitExceeded for too many scans, the
    // system's memory message for its memory refusals, EJPEG with libjpeg's code for everything
    // else
    [[noreturn]] void ThrowFailure() const;

    TErrorManager errors_;
    TPrefault* ahead_ = nullptr;
    jpeg_progress_mgr progress_{};
    jpeg_decompress_struct info_{};
    bool failed_ = false;
};

}  // namespace vardolin
