#include "Arrangement.h"

#include <cstdint>

namespace vardolin {

namespace {

// a neighbour's coordinate: one pixel after the picture that precedes it (32-bit, wrapping)
int After(int position, int extent) { return int(uint32_t(position) + uint32_t(extent) + 1u); }

}  // namespace

void ArrangePreviews(std::array<TPoint, PieceCount>& p, const std::array<TSize, PieceCount>& s)
{
    // Each move reads what the moves before it have set; the order is part of the result.
    p[pkTop].x = After(p[pkLeftTop].x, s[pkLeftTop].width);
    p[pkRightTop].x = After(p[pkTop].x, s[pkTop].width);
    p[pkRight].x = After(p[pkTop].x, s[pkTop].width);
    p[pkBottom].x = After(p[pkLeftBottom].x, s[pkLeftBottom].width);
    p[pkRightBottom].x = After(p[pkBottom].x, s[pkBottom].width);
    p[pkLeft].y = After(p[pkLeftTop].y, s[pkLeftTop].height);
    p[pkRight].y = p[pkLeft].y;
    p[pkLeftBottom].y = After(p[pkLeft].y, s[pkLeft].height);
    p[pkRightBottom].y = After(p[pkRight].y, s[pkRight].height);
    p[pkBottom].y = After(p[pkLeft].y, s[pkLeft].height);
}

}  // namespace vardolin
