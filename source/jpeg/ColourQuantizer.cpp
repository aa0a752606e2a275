#include "ColourQuantizer.h"

#include <algorithm>
#include <system_error>

namespace vardolin {

namespace {

// the axes in libjpeg's order for RGB output: red, green, blue; a cell's width in samples is
// 1 << shift, and distances along an axis are weighed by its scale
constexpr int kShift[3] = {3, 2, 3};
constexpr int kScale[3] = {2, 3, 1};
constexpr int kCells[3] = {TColourHistogram::RedCells, TColourHistogram::GreenCells, TColourHistogram::BlueCells};
constexpr uint32_t kMaxCount = 65535;

inline size_t CellAt(int r, int g, int b) { return (size_t(r) << 11) | (size_t(g) << 5) | size_t(b); }

// a box of cells, bounds inclusive, in cell units
struct TBox {
    int lo[3], hi[3];
    int64_t volume = 0;  // the square of its weighed diagonal: 0 when it cannot be split
    int64_t cellsInUse = 0;
};

class TMedianCut {
public:
    explicit TMedianCut(const std::vector<uint32_t>& counts) : counts_(counts) {}

    uint32_t At(int r, int g, int b) const { return std::min(counts_[CellAt(r, g, b)], kMaxCount); }

    // whether any cell of `box` with axis `axis` at `v` is in use
    bool PlaneInUse(const TBox& box, int axis, int v) const
    {
        int lo[3] = {box.lo[0], box.lo[1], box.lo[2]}, hi[3] = {box.hi[0], box.hi[1], box.hi[2]};
        lo[axis] = hi[axis] = v;
        for (int r = lo[0]; r <= hi[0]; ++r)
            for (int g = lo[1]; g <= hi[1]; ++g)
                for (int b = lo[2]; b <= hi[2]; ++b)
                    if (counts_[CellAt(r, g, b)] != 0)
                        return true;
        return false;
    }

    // shrinks the box to the cells in use, red first, then green, then blue, each from below then
    // from above; then its volume and the cells it holds in use
    void Update(TBox& box) const
    {
        for (int axis = 0; axis < 3; ++axis) {
            if (box.hi[axis] > box.lo[axis])
                for (int v = box.lo[axis]; v <= box.hi[axis]; ++v)
                    if (PlaneInUse(box, axis, v)) {
                        box.lo[axis] = v;
                        break;
                    }
            if (box.hi[axis] > box.lo[axis])
                for (int v = box.hi[axis]; v >= box.lo[axis]; --v)
                    if (PlaneInUse(box, axis, v)) {
                        box.hi[axis] = v;
                        break;
                    }
        }
        box.volume = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const int64_t d = int64_t((box.hi[axis] - box.lo[axis]) << kShift[axis]) * kScale[axis];
            box.volume += d * d;
        }
        box.cellsInUse = 0;
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b)
                    box.cellsInUse += counts_[CellAt(r, g, b)] != 0;
    }

    // the pixels' mean colour over the box, each cell at its centre, rounded to nearest
    TMapColour Mean(const TBox& box) const
    {
        int64_t total = 0, sum[3] = {0, 0, 0};
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                    const int64_t count = At(r, g, b);
                    if (count == 0)
                        continue;
                    const int cell[3] = {r, g, b};
                    total += count;
                    for (int axis = 0; axis < 3; ++axis)
                        sum[axis] += int64_t((cell[axis] << kShift[axis]) + ((1 << kShift[axis]) >> 1)) * count;
                }
        const auto mean = [&](int axis) { return uint8_t((sum[axis] + total / 2) / total); };
        return TMapColour{mean(0), mean(1), mean(2)};
    }

private:
    const std::vector<uint32_t>& counts_;
};

// The nearest colour to the centre of every cell of one update box (4 red, 8 green and 4 blue
// cells): first the colours that can be nearest to any point of the box, those no further at
// their nearest than the least of every colour's furthest distance; then each cell's nearest
// among them, the lowest index among equals.
constexpr int kBoxLog[3] = {2, 3, 2};

void FillBox(const std::vector<std::array<int32_t, 4>>& map, int boxR, int boxG, int boxB, std::vector<uint8_t>& inverse)
{
    const int box[3] = {boxR, boxG, boxB};
    int lo[3], hi[3], centre[3];
    for (int axis = 0; axis < 3; ++axis) {
        // the centres of the box's first and last cells
        lo[axis] = (box[axis] << (kShift[axis] + kBoxLog[axis])) + ((1 << kShift[axis]) >> 1);
        hi[axis] = lo[axis] + ((1 << (kShift[axis] + kBoxLog[axis])) - (1 << kShift[axis]));
        centre[axis] = (lo[axis] + hi[axis]) >> 1;
    }
    const size_t colours = map.size();
    int64_t nearestOf[256];
    int64_t leastFurthest = 0x7FFFFFFF;
    for (size_t i = 0; i < colours; ++i) {
        int64_t nearest = 0, furthest = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const int x = map[i][size_t(axis)];
            const auto sq = [&](int to) {
                const int64_t d = int64_t(x - to) * kScale[axis];
                return d * d;
            };
            if (x < lo[axis]) {
                nearest += sq(lo[axis]);
                furthest += sq(hi[axis]);
            } else if (x > hi[axis]) {
                nearest += sq(hi[axis]);
                furthest += sq(lo[axis]);
            } else {
                furthest += sq(x <= centre[axis] ? hi[axis] : lo[axis]);
            }
        }
        nearestOf[i] = nearest;
        leastFurthest = std::min(leastFurthest, furthest);
    }
    uint8_t candidates[256];
    int count = 0;
    for (size_t i = 0; i < colours; ++i)
        if (nearestOf[i] <= leastFurthest)
            candidates[count++] = uint8_t(i);

    for (int ir = 0; ir < (1 << kBoxLog[0]); ++ir)
        for (int ig = 0; ig < (1 << kBoxLog[1]); ++ig)
            for (int ib = 0; ib < (1 << kBoxLog[2]); ++ib) {
                const int at[3] = {lo[0] + (ir << kShift[0]), lo[1] + (ig << kShift[1]), lo[2] + (ib << kShift[2])};
                int64_t best = 0x7FFFFFFF;
                uint8_t bestIndex = 0;
                for (int k = 0; k < count; ++k) {
                    const auto& c = map[candidates[k]];
                    int64_t d = 0;
                    for (int axis = 0; axis < 3; ++axis) {
                        const int64_t t = int64_t(at[axis] - c[size_t(axis)]) * kScale[axis];
                        d += t * t;
                    }
                    if (d < best) {
                        best = d;
                        bestIndex = candidates[k];
                    }
                }
                inverse[CellAt((boxR << kBoxLog[0]) + ir, (boxG << kBoxLog[1]) + ig, (boxB << kBoxLog[2]) + ib)] =
                    bestIndex;
            }
}

// libjpeg's error limit, indexed by the error in sixteenths plus 8 (before the rounding shift)
// offset by kLimitBias: |e| up to 16 as it is, up to 48 at half the slope, 32 beyond. The
// sixteenths reach at most 7 * 255 ahead plus 9 * 255 from the row above, either way.
constexpr int kLimitBias = 16 * 256;

struct TLimitTable {
    int8_t at[2 * kLimitBias + 16];
};

constexpr int Limit(int e)
{
    const int a = e < 0 ? -e : e;
    const int l = a < 16 ? a : a < 48 ? 16 + (a - 16) / 2 : 32;
    return e < 0 ? -l : l;
}

constexpr TLimitTable MakeLimitTable()
{
    TLimitTable t{};
    for (int i = 0; i < 2 * kLimitBias + 16; ++i)
        t.at[i] = int8_t(Limit((i - kLimitBias) >> 4));
    return t;
}

constexpr TLimitTable kLimit = MakeLimitTable();

}  // namespace

TColourHistogram::TColourHistogram() : counts_(Cells, 0) {}

void TColourHistogram::Count(const uint8_t* samples, size_t pixels, TSampleOrder order)
{
    uint32_t* counts = counts_.data();
    const int r = order == TSampleOrder::Rgb ? 0 : 2, b = 2 - r;
    // a count cannot pass 2^32: a picture has fewer pixels
    for (const uint8_t* p = samples, *end = samples + pixels * 3; p < end; p += 3)
        ++counts[Cell(p[r], p[1], p[b])];
}

void TColourHistogram::Add(const TColourHistogram& other)
{
    for (size_t i = 0; i < Cells; ++i)
        counts_[i] += other.counts_[i];
}

std::vector<TMapColour> TColourHistogram::SelectColours(int colours) const
{
    std::vector<TMapColour> map;
    if (std::none_of(counts_.begin(), counts_.end(), [](uint32_t c) { return c != 0; }))
        return map;
    const TMedianCut cut(counts_);
    std::vector<TBox> boxes;
    boxes.reserve(size_t(std::max(colours, 1)));
    boxes.push_back(TBox{{0, 0, 0}, {kCells[0] - 1, kCells[1] - 1, kCells[2] - 1}});
    cut.Update(boxes[0]);
    while (int(boxes.size()) < colours) {
        // the box to split: the most cells in use for the first half of the colours, the largest
        // after; the first of equals
        TBox* split = nullptr;
        const bool byCells = int(boxes.size()) * 2 <= colours;
        int64_t most = 0;
        for (TBox& box : boxes) {
            const int64_t measure = byCells ? (box.volume > 0 ? box.cellsInUse : 0) : box.volume;
            if (measure > most) {
                most = measure;
                split = &box;
            }
        }
        if (split == nullptr)
            break;  // every box is one cell
        int side[3];
        for (int axis = 0; axis < 3; ++axis)
            side[axis] = ((split->hi[axis] - split->lo[axis]) << kShift[axis]) * kScale[axis];
        // the longest side; green among equals, then red
        int axis = 1;
        if (side[0] > side[axis])
            axis = 0;
        if (side[2] > side[axis])
            axis = 2;
        TBox upper = *split;
        const int middle = (split->lo[axis] + split->hi[axis]) / 2;
        split->hi[axis] = middle;
        upper.lo[axis] = middle + 1;
        cut.Update(*split);
        cut.Update(upper);
        boxes.push_back(upper);  // `split` is not used again: the push may move the boxes
    }
    map.reserve(boxes.size());
    for (const TBox& box : boxes)
        map.push_back(cut.Mean(box));
    return map;
}

TColourCounter::TColourCounter(const uint8_t* samples, TSampleOrder order, bool threaded)
    : samples_(samples), order_(order)
{
    if (!threaded)
        return;
    try {
        worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        // no thread to be had: every block is counted at once on the caller's thread
    }
}

TColourCounter::~TColourCounter()
{
    if (!worker_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    handed_.notify_one();
    worker_.join();
}

void TColourCounter::Decoded(size_t pixels)
{
    if (!Threaded()) {
        if (pixels > counted_)
            histogram_.Count(samples_ + counted_ * 3, pixels - counted_, order_);
        counted_ = std::max(counted_, pixels);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        decoded_ = std::max(decoded_, pixels);
    }
    handed_.notify_one();
}

const TColourHistogram& TColourCounter::Histogram()
{
    if (Threaded()) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return counted_ == decoded_; });
    }
    return histogram_;
}

void TColourCounter::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        handed_.wait(lock, [this] { return stop_ || decoded_ > counted_; });
        if (decoded_ == counted_)
            return;  // stopped, with nothing left
        const size_t from = counted_, to = decoded_;
        lock.unlock();
        histogram_.Count(samples_ + from * 3, to - from, order_);
        lock.lock();
        counted_ = to;
        done_.notify_all();
    }
}

TColourDither::TColourDither(const std::vector<TMapColour>& map, int width, TSampleOrder order)
    : width_(std::max(width, 1)), order_(order),
      errors_((size_t(width_) + 2) * 3, 0), scratch_(size_t(width_))
{
    std::vector<std::array<int32_t, 4>> colours;
    for (const TMapColour& c : map)
        colours.push_back({c.red, c.green, c.blue, 0});
    if (colours.empty())
        colours.push_back({0, 0, 0, 0});
    // every cell filled at the start (about 2 ms), where libjpeg fills a box when a pixel first
    // reaches it: the pixel loop has no test for an empty cell
    std::vector<uint8_t> nearest(TColourHistogram::Cells, 0);
    for (int r = 0; r < kCells[0] >> kBoxLog[0]; ++r)
        for (int g = 0; g < kCells[1] >> kBoxLog[1]; ++g)
            for (int b = 0; b < kCells[2] >> kBoxLog[2]; ++b)
                FillBox(colours, r, g, b, nearest);
    // the cells of values plus 32 (0 to 319 on each axis: 40, 80 and 40 cells, red from bit 13,
    // green from bit 6), each that of the value clamped to 0..255: 32 is a whole number of cells
    // on every axis
    cells_.assign((size_t(39) << 13 | size_t(79) << 6 | 39) + 1, 0);
    for (int r = 0; r < 40; ++r)
        for (int g = 0; g < 80; ++g)
            for (int b = 0; b < 40; ++b)
                cells_[(size_t(r) << 13) | (size_t(g) << 6) | size_t(b)] =
                    nearest[CellAt(std::clamp(r - 4, 0, 31), std::clamp(g - 8, 0, 63), std::clamp(b - 4, 0, 31))];
    for (const auto& c : colours) {
        seven_.push_back({int16_t(7 * c[0]), int16_t(7 * c[1]), int16_t(7 * c[2]), 0});
        colours_.push_back({int16_t(c[0]), int16_t(c[1]), int16_t(c[2]), 0});
    }
}

// One row in direction Dir (+1 left to right, -1 right to left) over pixels whose red is sample
// R and blue sample B. errors_ holds, for the columns not yet reached, the errors the row above
// left them, and for those passed, the errors this row leaves the next: 3/16 of the pixel ahead
// of the column, 5/16 of its own, 1/16 of the one before (`before`, `own`); `ahead` is 7/16 of
// the error of the pixel before.
//
// Each pixel waits on the error of the one before: the path from that error to the next is a
// table of the limited error, the cell's nearest colour (found from the value before its clamp)
// and seven times its samples (so the next pixel's sixteenths are one subtraction away);
// everything else, the clamp too, runs beside it.
template <int Dir, int R, int B>
void TColourDither::DitherRow(const uint8_t* in, uint8_t* out)
{
    const int width = width_;
    const int first = Dir > 0 ? 0 : width - 1;
    int32_t* column = errors_.data() + size_t(first + 1) * 3;
    const uint8_t* pixel = in + size_t(first) * 3;
    uint8_t* index = out + first;
    const uint8_t* cells = cells_.data();
    const auto* colours = colours_.data();
    const auto* seven = seven_.data();
    const int8_t* limit = kLimit.at + kLimitBias + 8;
    // the next pixel's error in sixteenths from the row before and from this one, plus 8: the
    // limit table's index. Pointer-sized, so that no index waits on a sign extension.
    ptrdiff_t s0 = column[0], s1 = column[1], s2 = column[2];
    int own0 = 0, own1 = 0, own2 = 0;
    int before0 = 0, before1 = 0, before2 = 0;
    for (int n = 0; n < width; ++n) {
        // the sample plus its limited error, plus 32: 0 to 319; the cell of its clamped value
        // comes from the unclamped one, so that the clamp runs beside the colour's lookup
        const uint32_t u0 = uint32_t(pixel[R] + 32 + limit[s0]);
        const uint32_t u1 = uint32_t(pixel[1] + 32 + limit[s1]);
        const uint32_t u2 = uint32_t(pixel[B] + 32 + limit[s2]);
        const uint8_t k = cells[((u0 & 0x1F8) << 10) | ((u1 & 0x1FC) << 4) | (u2 >> 3)];
        *index = k;
        index += Dir;
        const int v0 = std::clamp(int(u0) - 32, 0, 255);
        const int v1 = std::clamp(int(u1) - 32, 0, 255);
        const int v2 = std::clamp(int(u2) - 32, 0, 255);
        // the column ahead's sum from the row before (beside the last pixel, the column beyond
        // the end, which nothing uses) and seven times the value, ready before the colour is
        const int32_t* next = column + Dir * 3;
        const auto& c = seven[k];
        s0 = (ptrdiff_t(next[0]) + v0 * 7) - c[0];
        s1 = (ptrdiff_t(next[1]) + v1 * 7) - c[1];
        s2 = (ptrdiff_t(next[2]) + v2 * 7) - c[2];
        const auto& m = colours[k];
        const int e0 = v0 - m[0], e1 = v1 - m[1], e2 = v2 - m[2];
        // the column before this one is done: its sum for the next row
        int32_t* done = column - Dir * 3;
        done[0] = before0 + e0 * 3;
        done[1] = before1 + e1 * 3;
        done[2] = before2 + e2 * 3;
        before0 = own0 + e0 * 5;
        before1 = own1 + e1 * 5;
        before2 = own2 + e2 * 5;
        own0 = e0;
        own1 = e1;
        own2 = e2;
        column += Dir * 3;
        pixel += Dir * 3;
    }
    // the last column's sum
    column -= Dir * 3;
    column[0] = before0;
    column[1] = before1;
    column[2] = before2;
}

void TColourDither::Row(const uint8_t* in, uint8_t* out)
{
    if (out == nullptr)
        out = scratch_.data();
    const bool bgr = order_ == TSampleOrder::Bgr;
    if (oddRow_)
        bgr ? DitherRow<-1, 2, 0>(in, out) : DitherRow<-1, 0, 2>(in, out);
    else
        bgr ? DitherRow<1, 2, 0>(in, out) : DitherRow<1, 0, 2>(in, out);
    oddRow_ = !oddRow_;
}

}  // namespace vardolin
