#pragma once
// TJPEGImage: a JPEG picture. The load keeps the file's bytes and parses only the header (width,
// height, grey or not); the pixels are decoded by libjpeg at the first drawing or cut, once, and
// the decoded bitmap serves every later drawing and cut (a cut shares it).
//
// The decoded bitmap: 24 bits (blue, green, red) for a colour file; 8 bits with the 236 greys
// (255 * j + 117) div 235 for a grey file, dithered as libjpeg's one-pass quantizer dithers
// (TGreyDither, ours, bit for bit the same, on a thread beside the decoding); 8 bits with
// libjpeg's two-pass colour map (up to 236 colours) for a colour file when the display has 8 bits
// or fewer. Four-component files (CMYK, YCCK) become 24-bit RGB.

#include "Bitmap.h"
#include "Graphic.h"
#include "HeaderPeek.h"
#include "JpegError.h"
#include "LoadOptions.h"
#include "system/Stream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vardolin {

class TJPEGImage : public TStreamGraphic {
public:
    const char* ClassName() const override { return "TJPEGImage"; }
    // Reads the whole file and parses the header: "Cannot open file ..." when it cannot be
    // opened, EJPEG when the header is not JPEG ("JPEG error #53" without a start-of-image
    // marker). An empty file is a 0 x 0 picture, parsed only when it is first used. On failure
    // the object is unchanged.
    // The options stay with the picture: the decoding follows them.
    // the stream from its position on (a file, or a JPEG file's bytes in memory); LoadFromFile
    // opens the file and reads it here
    void LoadFromStream(TStream& stream, const TLoadOptions& options = TLoadOptions()) override;
    const TLoadOptions& Options() const { return options_; }
    // The size that the first start-of-frame header states, found by walking the marker segments
    // before it, and what a load of the file under `options` holds: the file's bytes, the decoded
    // bitmap, and libjpeg's buffers (those of the whole picture for a file of several scans, and
    // for the two-pass quantizer); nothing when a scan or the end comes before a frame. Reads
    // from the stream's position.
    static THeaderPeek PeekHeader(TStream& stream, const TLoadOptions& options);

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // the file's colour space is grey-scale (one component)
    bool Grayscale() const { return grayscale_; }
    const std::vector<uint8_t>& Data() const { return data_; }

    // dest shares the decoded bitmap; the first use decodes
    void AssignTo(TBitmap& dest) const override;
    void Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride,
              uint32_t background) const override;

    // Decodes now unless done before. A failure throws once (EJPEG, or EOutOfResources for a
    // size that cannot be held); the bitmap keeps the rows decoded before it, white below, or
    // stays empty when the failure came before the size was known, and is used from then on.
    void Decode() const override;
    bool Decoded() const { return decodeTried_; }
    // libjpeg's warnings of the decoding (TJpegDecoder::Warnings); none before it
    std::vector<std::string> Warnings() const override { return warnings_; }
    bool DrawDecodesFirst() const override { return !decodeTried_; }

private:
    TLoadOptions options_;
    std::vector<uint8_t> data_;
    int width_ = 0, height_ = 0;
    bool grayscale_ = false;
    // the decoding is invisible to the picture's users: the first drawing does it
    mutable bool decodeTried_ = false;
    mutable TBitmap bitmap_;
    mutable std::vector<std::string> warnings_;
};

}  // namespace vardolin
