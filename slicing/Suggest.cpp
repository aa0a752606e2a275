#include "Suggest.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>
#include <vector>

namespace vardolin {

namespace {

uint8_t Channel(uint32_t colour, int i) { return uint8_t(colour >> (8 * i)); }

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(Channel(a, i)) - int(Channel(b, i))) > tolerance)
            return false;
    return true;
}

// The colours seen so far along a line: whether they all lie within the tolerance of each other
// (per channel, the largest minus the smallest)
class TSpread {
public:
    // false once the colours spread beyond the tolerance (and from then on)
    bool Add(uint32_t colour, int tolerance)
    {
        if (broken_)
            return false;
        for (int i = 0; i < 3; ++i) {
            const uint8_t v = Channel(colour, i);
            if (count_ == 0) {
                lo_[i] = hi_[i] = v;
            } else {
                lo_[i] = std::min(lo_[i], v);
                hi_[i] = std::max(hi_[i], v);
            }
            if (hi_[i] - lo_[i] > tolerance)
                broken_ = true;
        }
        ++count_;
        return !broken_;
    }

private:
    uint8_t lo_[3] = {0, 0, 0}, hi_[3] = {0, 0, 0};
    int count_ = 0;
    bool broken_ = false;
};

// One line (a row or a column) near an edge: the smallest k for which the line holds one colour
// over [k, n - k), its middle part when every band is k thick. It is fed its pixels from the
// middle outwards (CentreOut), so the first pixel that breaks the colour settles it.
class TLineReach {
public:
    void Feed(uint32_t colour, int k, int tolerance)
    {
        if (!spread_.Add(colour, tolerance) && !settled_) {
            settled_ = true;
            smallestK_ = k + 1;
        }
    }
    int SmallestK() const { return smallestK_; }

private:
    TSpread spread_;
    bool settled_ = false;
    int smallestK_ = 0;  // 0 while nothing has broken the colour: the whole line is one colour
};

// Calls f(p, k) for every position p of a line of n pixels that its middle part
// [max(k, lo), n - max(k, hi)) takes in as k falls from kMax to 1, with the k that first takes it
// in: the part at kMax, then at each smaller k the position at either end that it gains.
template <class F>
void CentreOut(int n, int kMax, int lo, int hi, F&& f)
{
    for (int p = std::max(kMax, lo); p < n - std::max(kMax, hi); ++p)
        f(p, kMax);
    for (int k = kMax - 1; k >= 1; --k) {
        if (k >= lo && k < n - std::max(k, hi))
            f(k, k);
        if (k >= hi && n - 1 - k >= std::max(k, lo))
            f(n - 1 - k, k);
    }
}

struct TBandSizes {
    int Top = 1, Bottom = 1, Left = 1, Right = 1;
};

// the largest of the first `count` values (0 for none), for every count
std::vector<int> PrefixMaxima(const std::vector<TLineReach>& lines)
{
    std::vector<int> maxima(lines.size() + 1, 0);
    for (size_t i = 0; i < lines.size(); ++i)
        maxima[i + 1] = std::max(maxima[i], lines[i].SmallestK());
    return maxima;
}

// Step 1: the band k on every side, at least as thick as `floor` there (step 0), k from 1 to
// kMax; 0 when none holds. `unstopped`: the last run of k that hold went on to kMax.
int CommonBand(const TBitmap& picture, int kMax, const TBandSizes& floor, int tolerance, bool& unstopped)
{
    const int W = picture.Width(), H = picture.Height();
    // the lines that some k puts into each band, from its edge inward
    std::vector<TLineReach> top(size_t(std::max(kMax, floor.Top))), bottom(size_t(std::max(kMax, floor.Bottom)));
    std::vector<TLineReach> left(size_t(std::max(kMax, floor.Left))), right(size_t(std::max(kMax, floor.Right)));
    std::vector<uint32_t> row(size_t(W), 0);
    for (auto [lines, fromBottom] : {std::pair{&top, false}, std::pair{&bottom, true}}) {
        for (size_t i = 0; i < lines->size(); ++i) {
            picture.ReadRow(fromBottom ? H - 1 - int(i) : int(i), 0, W, row.data());
            TLineReach& line = (*lines)[i];
            CentreOut(W, kMax, floor.Left, floor.Right,
                      [&](int x, int k) { line.Feed(row[size_t(x)], k, tolerance); });
        }
    }
    // the columns, a row at a time: only the columns of the side bands are read
    const int nLeft = int(left.size()), nRight = int(right.size());
    std::vector<uint32_t> leftPart(left.size()), rightPart(right.size());
    CentreOut(H, kMax, floor.Top, floor.Bottom, [&](int y, int k) {
        picture.ReadRow(y, 0, nLeft, leftPart.data());
        picture.ReadRow(y, W - nRight, nRight, rightPart.data());
        for (int i = 0; i < nLeft; ++i)
            left[size_t(i)].Feed(leftPart[size_t(i)], k, tolerance);
        for (int i = 0; i < nRight; ++i)
            right[size_t(i)].Feed(rightPart[size_t(nRight - 1 - i)], k, tolerance);
    });

    // k holds when every line of every band holds one colour over the middle part at k
    const auto topMax = PrefixMaxima(top), bottomMax = PrefixMaxima(bottom);
    const auto leftMax = PrefixMaxima(left), rightMax = PrefixMaxima(right);
    int last = 0, runStart = 0;
    for (int k = 1; k <= kMax; ++k) {
        const int T = std::max(k, floor.Top), B = std::max(k, floor.Bottom);
        const int L = std::max(k, floor.Left), R = std::max(k, floor.Right);
        if (T + B > H - 1 || L + R > W - 1)
            continue;
        const int needed = std::max({topMax[size_t(T)], bottomMax[size_t(B)], leftMax[size_t(L)], rightMax[size_t(R)]});
        if (needed > k)
            continue;
        if (last == 0 || last != k - 1)  // a run starts
            runStart = k;
        last = k;
    }
    if (last == 0)
        return 0;
    // the last run going on to kMax: nothing inside stops the bands, the corners' own size
    unstopped = last == kMax;
    return unstopped ? runStart : last;
}

// The rows beyond a band `from` rows thick at the top (or, fromBottom, the bottom) that are the
// same as its innermost row along the whole width, and of one colour over [middleLo, middleHi):
// the distance from that edge of the first row that is not, H when every row is.
int RowRun(const TBitmap& picture, bool fromBottom, int from, int middleLo, int middleHi, int tolerance)
{
    const int W = picture.Width(), H = picture.Height();
    auto rowAt = [&](int d) { return fromBottom ? H - 1 - d : d; };
    std::vector<uint32_t> inner(size_t(W), 0), row(size_t(W), 0);
    picture.ReadRow(rowAt(from - 1), 0, W, inner.data());
    for (int d = from; d < H; ++d) {
        picture.ReadRow(rowAt(d), 0, W, row.data());
        TSpread middle;
        for (int x = 0; x < W; ++x) {
            if (!Near(row[size_t(x)], inner[size_t(x)], tolerance))
                return d;
            if (x >= middleLo && x < middleHi && !middle.Add(row[size_t(x)], tolerance))
                return d;
        }
    }
    return H;
}

// The same for the columns beyond a band at the left (or, fromRight, the right), of one colour
// over the rows [middleLo, middleHi), read a row at a time: every column still in the run is
// compared in each row.
int ColumnRun(const TBitmap& picture, bool fromRight, int from, int middleLo, int middleHi, int tolerance)
{
    const int W = picture.Width(), H = picture.Height();
    auto columnAt = [&](int d) { return fromRight ? W - 1 - d : d; };
    int run = W;
    std::vector<TSpread> middles(static_cast<size_t>(W));
    std::vector<uint32_t> row(size_t(W), 0);
    for (int y = 0; y < H && run > from; ++y) {
        picture.ReadRow(y, 0, W, row.data());
        const uint32_t inner = row[size_t(columnAt(from - 1))];
        const bool inMiddle = y >= middleLo && y < middleHi;
        for (int d = from; d < run; ++d) {
            const uint32_t colour = row[size_t(columnAt(d))];
            if (!Near(colour, inner, tolerance) || (inMiddle && !middles[size_t(d)].Add(colour, tolerance))) {
                run = d;
                break;
            }
        }
    }
    return run;
}

// Two opposite bands a and b thick on an axis of n pixels, and the runs of lines beyond them:
// their sizes with the runs taken in. A run that reaches the opposite band keeps its band as it
// was; so do both when the two runs would leave no middle between them.
std::pair<int, int> Widen(int n, int a, int b, int runA, int runB)
{
    const int wideA = runA < n - b ? runA : a;
    const int wideB = runB < n - a ? runB : b;
    if (wideA + wideB > n - 1)
        return {a, b};
    return {wideA, wideB};
}

// Step 3 for the top band (or, bottom, the bottom one): the thinnest, not under `floor`, for
// which the side bands' columns stay of one colour between the top and bottom bands, the others
// as they are. Their columns are read a row at a time from the far band inward.
int ThinnestAcross(const TBitmap& picture, const TBandSizes& s, bool bottom, int floor, int tolerance)
{
    const int W = picture.Width(), H = picture.Height();
    std::vector<TSpread> columns(size_t(s.Left + s.Right));
    std::vector<uint32_t> part(columns.size());
    int thinnest = floor;
    // top: rows from H - Bottom - 1 up; bottom: rows from Top down; the band ends past the first
    // row that breaks a column's colour
    const int first = bottom ? s.Top : H - s.Bottom - 1, step = bottom ? 1 : -1;
    std::vector<bool> broken(columns.size(), false);
    for (int y = first; y >= 0 && y < H; y += step) {
        picture.ReadRow(y, 0, s.Left, part.data());
        picture.ReadRow(y, W - s.Right, s.Right, part.data() + s.Left);
        for (size_t i = 0; i < columns.size(); ++i) {
            if (broken[i] || columns[i].Add(part[i], tolerance))
                continue;
            broken[i] = true;
            thinnest = std::max(thinnest, bottom ? H - y : y + 1);
        }
    }
    return thinnest;
}

// The same for the left band (or, right, the right one): the rows of the top and bottom bands of
// one colour between the left and right bands.
int ThinnestAlong(const TBitmap& picture, const TBandSizes& s, bool right, int floor, int tolerance)
{
    const int W = picture.Width(), H = picture.Height();
    std::vector<uint32_t> row(size_t(W), 0);
    int thinnest = floor;
    for (int y = 0; y < H; ++y) {
        if (y >= s.Top && y < H - s.Bottom)
            continue;
        picture.ReadRow(y, 0, W, row.data());
        TSpread line;
        const int first = right ? s.Left : W - s.Right - 1, step = right ? 1 : -1;
        for (int x = first; x >= 0 && x < W; x += step) {
            if (!line.Add(row[size_t(x)], tolerance)) {
                thinnest = std::max(thinnest, right ? W - x : x + 1);
                break;
            }
        }
    }
    return thinnest;
}

// Steps 0 and 2: every band takes in the lines beyond it that are the same as its innermost one
// (step 2: and of one colour over the middle part that step 1 left)
TBandSizes WidenAll(const TBitmap& picture, const TBandSizes& s, bool checkMiddle, int tolerance)
{
    const int W = picture.Width(), H = picture.Height();
    const int xLo = checkMiddle ? s.Left : 0, xHi = checkMiddle ? W - s.Right : 0;
    const int yLo = checkMiddle ? s.Top : 0, yHi = checkMiddle ? H - s.Bottom : 0;
    TBandSizes wide;
    std::tie(wide.Top, wide.Bottom) = Widen(H, s.Top, s.Bottom, RowRun(picture, false, s.Top, xLo, xHi, tolerance),
                                            RowRun(picture, true, s.Bottom, xLo, xHi, tolerance));
    std::tie(wide.Left, wide.Right) = Widen(W, s.Left, s.Right, ColumnRun(picture, false, s.Left, yLo, yHi, tolerance),
                                            ColumnRun(picture, true, s.Right, yLo, yHi, tolerance));
    return wide;
}

}  // namespace

std::optional<TSliceParams> SuggestBorder(const TBitmap& picture, const TSuggestOptions& options)
{
    if (picture.Empty())
        return std::nullopt;
    const int W = picture.Width(), H = picture.Height();
    const int tolerance = std::clamp(options.Tolerance, 0, 255);
    // a third of the smaller side: the middle at least as long as a band is thick (0 under 3 x 3)
    const int kMax = std::min(W, H) / 3;
    if (kMax < 1)
        return std::nullopt;
    const TBandSizes plain = WidenAll(picture, TBandSizes{}, false, tolerance);
    bool unstopped = false;
    const int k = CommonBand(picture, kMax, plain, tolerance, unstopped);
    if (k == 0)
        return std::nullopt;
    const TBandSizes common{std::max(k, plain.Top), std::max(k, plain.Bottom), std::max(k, plain.Left),
                            std::max(k, plain.Right)};
    TBandSizes bands = WidenAll(picture, common, true, tolerance);
    if (unstopped) {
        // step 3, in this order, each band given the others as they are by then
        bands.Top = ThinnestAcross(picture, bands, false, plain.Top, tolerance);
        bands.Bottom = ThinnestAcross(picture, bands, true, plain.Bottom, tolerance);
        bands.Left = ThinnestAlong(picture, bands, false, plain.Left, tolerance);
        bands.Right = ThinnestAlong(picture, bands, true, plain.Right, tolerance);
    }

    TSliceParams p;
    p.TopSize = bands.Top;
    p.BottomSize = bands.Bottom;
    p.LeftSize = bands.Left;
    p.RightSize = bands.Right;
    p.TopLen = p.BottomLen = W - p.LeftSize - p.RightSize;
    p.LeftLen = p.RightLen = H - p.TopSize - p.BottomSize;
    return p;
}

}  // namespace vardolin
