#pragma once
// Where the eight previews stand after a cut, so that the pieces show as the frame.

#include "SliceParams.h"

#include <array>

namespace vardolin {

struct TPoint {
    int x = 0, y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};
struct TSize {
    int width = 0, height = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

// the previews' places before the first cut
constexpr std::array<TPoint, PieceCount> DesignedPreviewPositions = {{
    {8, 152}, {112, 152}, {216, 152}, {8, 216}, {216, 216}, {8, 280}, {112, 280}, {216, 280}}};
constexpr TSize PreviewSize = {97, 41};

// The ten moves, in their order, each reading what the earlier ones set. `positions` and
// `pictureSizes` are indexed by TPieceKind; sizes are the pictures' reported sizes.
void ArrangePreviews(std::array<TPoint, PieceCount>& positions,
                     const std::array<TSize, PieceCount>& pictureSizes);

}  // namespace vardolin
