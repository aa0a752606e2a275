#pragma once
// The suggested border: the four sizes and four lengths read from the picture itself, so that an
// engine can stretch or tile each edge piece.

#include "Bitmap.h"
#include "SliceParams.h"

#include <optional>

namespace vardolin {

struct TSuggestOptions {
    // how far two pixels may differ and still count as the same, per channel (0 to 255 levels of
    // red, green and blue); 0: exactly the same
    int Tolerance = 0;
};

// A border HOLDS when every band is at least 1 pixel thick, the middle is at least 1 pixel each
// way, and each edge repeats along its length: inside the left band and inside the right band,
// every row between the top and bottom bands is the same; inside the top and bottom bands, every
// column between the left and right bands is the same. The middle may hold anything.
//
// Many borders hold (on a frame drawn with a plain outer line, 1 pixel on every side always does),
// so the suggestion takes the one whose bands end where the picture itself ends them:
//  0. Each band first takes in the lines that are the same as the picture's outermost line on its
//     side, along the whole width (or height), up to the first that is not: a band of one colour,
//     however thick, and each side as thick as its own. Lines that run on into the opposite side's
//     (a picture of one colour, stripes) leave the band at 1.
//  1. Then the same band k on all four sides (no side thinner than step 0 made it), k from 1 to a
//     third of the picture's smaller side (the middle at least as long as a band is thick, so that
//     a few equal pixels in the middle do not make a border). The k that hold form runs: on a frame
//     with a rosette in each corner, the plain outer rim (1 to the rosette), then from the
//     rosette's far side to the frame's inner edge, where the picture inside stops repeating. The
//     largest k of the last run is taken: the bands reach the middle's content. When that run goes
//     on to the third, nothing inside stops the bands (a button of one colour): its smallest k is
//     taken instead, the corners' own size.
//  2. Each band then takes in the lines beyond it that are the same as its innermost line along the
//     whole width (or height), as in step 0, and of one colour between the bands: one side
//     thicker than the corners need.
//  3. Where nothing inside stopped the bands (step 1 took the smallest k), each band in turn (top,
//     bottom, left, right) becomes the thinnest for which the border still holds, the others as
//     they are by then, never thinner than step 0 made it: a title strip on a plain panel is the
//     top band, and the other sides a pixel.
// The lengths are the whole middle: TopLen = BottomLen = W - LeftSize - RightSize, LeftLen =
// RightLen = H - TopSize - BottomSize; Center is false. Nothing when no k holds (an edge that
// changes along its length, noise, a picture under 3 x 3).
//
// Reads each pixel a few times at most: time in proportion to the picture's pixels, memory to its
// width and height (and the lines of the bands, a few bytes each).
std::optional<TSliceParams> SuggestBorder(const TBitmap& picture, const TSuggestOptions& options = {});

}  // namespace vardolin
