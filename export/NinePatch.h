#pragma once
// An Android nine-patch (NAME.9.png, the command line's --format 9png): the picture with a border
// of one pixel on every side, transparent but for opaque black marks. The marks on the top and
// left edges span the stretchable middle; those on the bottom and right edges span the content
// area, where an engine lays out what it draws inside (Android's padding). Every pixel of the
// border is opaque black or fully transparent, its corners transparent, as Android's build tools
// demand. 8-bit RGBA, the picture's own colours and alpha inside.

#include "Bitmap.h"
#include "SliceParams.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vardolin {

// how far the content area lies inside the picture on each side, in pixels
struct TNinePatchPadding {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TNinePatchPadding&, const TNinePatchPadding&) = default;
};

struct TNinePatchGuides {
    TRect Stretch;  // in picture pixels: the middle, [LeftSize, W - RightSize) x [TopSize, H - BottomSize)
    TRect Content;  // the middle too, or the picture less the padding
};

// The guides of a W x H picture cut with these values (only the four sizes count: the lengths do
// not shape a nine-patch, which stretches its whole middle). A size below 0, or sizes that leave no
// middle (or a padding that leaves no content area) on an axis cannot be marked: EConvertError
// naming the values and the side.
TNinePatchGuides NinePatchGuides(const TSliceParams& params, int W, int H,
                                 const std::optional<TNinePatchPadding>& padding);

// The bytes of the file for a W x H picture whose colours `readRow(y, x0, n, rgba)` gives (n
// pixels of row y from x0, 4 bytes each: R, G, B, A), made whole in memory before anything is
// written. A picture whose file could not be held within `ceiling` bytes (its rows uncompressed,
// the most a file of them can take) is EOutOfResources "Cannot allocate memory". A large one's
// image data is deflated with helper threads from `threads` (none without one).
class TThreadBudget;

std::vector<uint8_t> EncodeNinePatch(int W, int H, const TNinePatchGuides& guides,
                                     const std::function<void(int y, int x0, int n, uint8_t* rgba)>& readRow,
                                     uint64_t ceiling, TThreadBudget* threads);

// "NAME.9.png" for the source's NAME (its file name without the extension)
std::string NinePatchFileName(const std::string& name);

}  // namespace vardolin
