#pragma once
// A plain libjpeg decoding loop with the reader's settings (float DCT, fancy upsampling, block
// smoothing, full size): the reference the reader is checked against. The files themselves come
// from the test kit's encoder (Jpeg.h).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "Bitmap.h"
#include "LoadOptions.h"
#include "Jpeg.h"

namespace jpegtest {

using testkit::Bytes;
using testkit::jpeg::TSamples;

// libjpeg's colour quantization for the reference: none when colours is 0; else
// desired_number_of_colors, Floyd-Steinberg dithering, one pass or two
struct TQuantize {
    int colours = 0;
    bool twoPass = false;
};

// What libjpeg's plain loop decodes: out_space JCS_RGB, JCS_GRAYSCALE or JCS_CMYK, or colour-map
// indices (one a pixel) when quantized. `error` is the message code of a libjpeg error (0 when
// none), `warnings` the count of warnings it passed over.
struct TReference {
    TSamples pixels;
    std::vector<uint32_t> colourMap;  // 0x00RRGGBB, when quantized
    int error = 0;
    long warnings = 0;
};
TReference DecodeReference(const Bytes& file, J_COLOR_SPACE outSpace = JCS_RGB, TQuantize quantize = {});

// `options` with a thread budget of `threads` helpers, reading only `rows` of a picture of that
// size, as the command line's cut reads them (every row when there are none)
vardolin::TLoadOptions CutLoadOptions(vardolin::TLoadOptions options, const std::vector<std::pair<int64_t, int64_t>>& rows,
                                      int width, int height, unsigned threads);
// The rows that `options` reads in which an 8-bit bitmap's indices differ from the reference's;
// `compared`: how many rows were compared. The bitmap must be of the reference's size.
int KeptRowsThatDiffer(const vardolin::TBitmap& bitmap, const vardolin::TLoadOptions& options, const TReference& ref,
                       int& compared);

// the paths of the .jpg files in `folder`, in name order
std::vector<std::string> JpegFilesIn(const std::string& folder);

}  // namespace jpegtest
