/*
 * Turns the inflated stream, cut at any byte, back into rows and writes them to the picture's
 * planes. Consume finds whole rows, Row or PaethPair undoes their filter against the row above in
 * prior_, and Finished stores the row and moves on to the next row or pass. PngPasses supplies the
 * geometry both for this walk and for FilteredSize, so the expected size and the decoding agree.
 * Rows must arrive in file order, since each may depend on the one before.
 */
#include "PngRowDecoder.h"

#include "PngErrors.h"
#include "PngUnfilter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vardolin {

// Grey and palette pictures both fall to the default of one channel.
int TPngHeader::Channels() const
{
    switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

bool TPngHeader::ValidDepth() const
{
    switch (colourType) {
    case 0: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6: return bitDepth == 8 || bitDepth == 16;
    default: return false;
    }
}

// Each row of each pass has its own filter byte: 3 rows of 15 bytes make 3 * 16 = 48. The sum is
// kept in 64 bits because large pictures exceed 32.
uint64_t TPngHeader::FilteredSize() const
{
    uint64_t total = 0;
    for (const TPngPass& p : PngPasses(*this))
        total += uint64_t(p.height) * (1 + RowBytes(p.width));
    return total;
}

// Passes without pixels are left out, as they have no rows in the stream, not even filter bytes. A
// picture without interlace is a single pass with steps of 1.
std::vector<TPngPass> PngPasses(const TPngHeader& header)
{
    std::vector<TPngPass> passes;
    if (header.width == 0 || header.height == 0)
        return passes;
    if (header.interlace == 0) {
        passes.push_back({0, 0, 1, 1, header.width, header.height});
        return passes;
    }
    // Adam7: first column and row, and steps, of the seven passes
    static const uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const uint32_t dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p) {
        // Rounded up, and tested first because the unsigned subtraction would wrap. For the second
        // pass (x0 4, dx 8) a width of 5 gives (5 - 4 + 7) / 8 = 1 column, a width of 4 none.
        uint32_t w = header.width > x0[p] ? (header.width - x0[p] + dx[p] - 1) / dx[p] : 0;
        uint32_t h = header.height > y0[p] ? (header.height - y0[p] + dy[p] - 1) / dy[p] : 0;
        if (w && h)
            passes.push_back({x0[p], y0[p], dx[p], dy[p], w, h});
    }
    return passes;
}

namespace {

// Static, because the decoder keeps only a pointer to its gamma table.
const std::array<uint8_t, 256>& IdentityTable()
{
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = uint8_t(i);
        return t;
    }();
    return table;
}

// Red, green, blue (and alpha) samples into blue-green-red through the gamma table, alpha into its
// plane without it: kStep bytes a pixel, kSample bytes a sample, and of a 16-bit sample (kSample 2)
// its high byte, the first.
template <int kStep, int kSample, bool kAlpha>
void StoreColour(const uint8_t* row, uint32_t n, uint8_t* bgr, uint8_t* alpha, uint32_t dx, const uint8_t* g)
{
    for (uint32_t i = 0; i < n; ++i, row += kStep, bgr += 3 * size_t(dx)) {
        // With 16-bit samples red, green, blue and alpha start at bytes 0, 2, 4 and 6 of the
        // pixel.
        bgr[0] = g[row[2 * kSample]];
        bgr[1] = g[row[kSample]];
        bgr[2] = g[row[0]];
        if constexpr (kAlpha)
            alpha[size_t(i) * dx] = row[3 * kSample];
    }
}

// the stored pixels of one row over white: (s * a + (255 - a) * 255 + 255) div 256, which is
// 65280 - a * (255 - s) shifted, within 16 bits
void StoreOverWhite(const uint8_t* bgr, const uint8_t* alpha, uint32_t n, uint32_t dx, uint8_t* out)
{
    // With s = 100, alpha 128 gives (65280 - 128 * 155) >> 8 = 177; alpha 255 gives back 100, and
    // alpha 0 gives 255.
    for (uint32_t i = 0; i < n; ++i) {
        size_t x = size_t(i) * dx;
        uint32_t a = alpha[x];
        for (int c = 0; c < 3; ++c)
            out[3 * x + c] = uint8_t((65280 - a * (255 - bgr[3 * x + c])) >> 8);
    }
}

// A grey or palette row, kStep bytes a pixel, to one byte a pixel: of a 16-bit grey (kStep 2, or 4
// with alpha) its high byte; alpha is the sample after the grey, kStep / 2 bytes on (its high byte
// too).
template <int kStep, bool kAlpha>
void StoreGrey(const uint8_t* row, uint32_t n, uint8_t* dst, uint8_t* alpha, uint32_t dx)
{
    for (uint32_t i = 0; i < n; ++i, row += kStep) {
        // No gamma here: the stored byte is a level or an index, whose colour is looked up later.
        dst[size_t(i) * dx] = row[0];
        if constexpr (kAlpha)
            alpha[size_t(i) * dx] = row[kStep / 2];
    }
}

// sample i of a row of samples packed from the high bit, at 1, 2 or 4 bits
inline uint32_t PackedSample(const uint8_t* row, uint32_t i, int depth)
{
    const uint32_t bit = i * uint32_t(depth);
    // Depths of 1, 2 and 4 divide 8, so a sample never crosses a byte. Sample 5 at depth 2 starts
    // at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4, masked with 3.
    return (uint32_t(row[bit >> 3]) >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

}  // namespace

// A caller's gamma table is not copied and must outlive the decoder.
TPngRowDecoder::TPngRowDecoder(const TPngHeader& header, const TPngPlanes& planes, const uint8_t* colourGamma,
                               TRowSet needed)
    : header_(header), planes_(planes), gamma_(colourGamma ? colourGamma : IdentityTable().data()),
      needed_(std::move(needed)),
      bpp_(header.FilterBpp()), passes_(PngPasses(header))
{
    size_t widest = 0;
    for (const TPngPass& p : passes_)
        widest = std::max(widest, size_t(header_.RowBytes(p.width)));
    // The bpp_ zero bytes in front of each row stand for the pixel to the left of the first one,
    // so the filters need no special case there. The buffers fit the widest pass and are never
    // resized.
    prior_.assign(bpp_ + widest, 0);
    current_.assign(bpp_ + widest, 0);
    next_.assign(bpp_ + widest, 0);
    staging_.assign(1 + widest, 0);
    if (!passes_.empty())
        rowBytes_ = size_t(header_.RowBytes(passes_[0].width));
}

// Whole rows are decoded in place from the caller's data; only a row split between two calls is
// gathered in staging_. With 16 bytes a row, a call of 40 decodes two rows and stages 8 bytes, and
// the next call's first 8 complete the third. Bytes after the last row are ignored.
void TPngRowDecoder::Consume(const uint8_t* data, size_t count)
{
    while (count > 0 && !Complete()) {
        // Worked out anew each time round, since the row length changes with the pass.
        size_t need = rowBytes_ + 1;
        // When the pair is refused, no row has been counted or stored, and the first goes through
        // Row below.
        if (staged_ == 0 && count >= 2 * need && PaethPair(data)) {
            data += 2 * need;
            count -= 2 * need;
            continue;
        }
        if (staged_ == 0 && count >= need) {
            Row(data);
            data += need;
            count -= need;
            continue;
        }
        size_t n = std::min(need - staged_, count);
        std::memcpy(staging_.data() + staged_, data, n);
        staged_ += n;
        data += n;
        count -= n;
        if (staged_ == need) {
            staged_ = 0;
            Row(staging_.data());
        }
    }
}

void TPngRowDecoder::Row(const uint8_t* filtered)
{
    int type = filtered[0];
    if (type > 4)
        throw EPNGUnknownFilter();
    uint8_t* out = current_.data() + bpp_;
    PngUnfilterRow(type, filtered + 1, out, prior_.data() + bpp_, rowBytes_, bpp_);
    // Swapping vectors moves no bytes, so out still points at the new row, now held by prior_. The
    // swap must come before Finished, which may clear prior_ for the next pass.
    std::swap(prior_, current_);
    Finished(out);
}

bool TPngRowDecoder::PaethPair(const uint8_t* filtered)
{
    const size_t need = rowBytes_ + 1;
    // The caller has made sure of two whole rows in the data. Both must also lie in the same pass,
    // because the next pass has another row length and starts from a zero row.
    if (filtered[0] != 4 || filtered[need] != 4 || row_ + 1 >= passes_[pass_].height)
        return false;
    uint8_t* first = current_.data() + bpp_;
    uint8_t* second = next_.data() + bpp_;
    if (!PngPaethRowPair(filtered + 1, filtered + need + 1, first, second, prior_.data() + bpp_, rowBytes_, bpp_))
        return false;
    std::swap(prior_, next_);  // the second row is the row above the next
    // The first row is never the last of its pass here, so this call cannot clear prior_, where
    // the second row now lies.
    Finished(first);
    Finished(second);
    return true;
}

void TPngRowDecoder::Finished(const uint8_t* row)
{
    const TPngPass& pass = passes_[pass_];
    const uint32_t y = pass.y0 + row_ * pass.dy;
    // A row that is not needed was still unfiltered, as the row after it may build on it.
    if (needed_.Contains(y))
        planes_.samples ? StoreSamples(row, pass, y) : Store(row, pass, y);
    if (++row_ == pass.height) {
        row_ = 0;
        if (++pass_ < passes_.size()) {
            rowBytes_ = size_t(header_.RowBytes(passes_[pass_].width));
            // The first row of a pass is filtered against zeros, not against the last row of the
            // pass before. The finished row is in this buffer too, so it has to be stored by now.
            std::fill(prior_.begin(), prior_.end(), uint8_t(0));
        }
    }
}

// Colour types 4 and 6 need an alpha plane here, as their store functions write to it unchecked.
void TPngRowDecoder::Store(const uint8_t* row, const TPngPass& pass, uint32_t y)
{
    const uint32_t n = pass.width, dx = pass.dx;
    uint8_t* alpha = planes_.alpha ? planes_.alpha + size_t(y) * planes_.alphaStride + pass.x0 : nullptr;
    if (!header_.Indexed()) {
        uint8_t* bgr = planes_.pixels + size_t(y) * planes_.stride + size_t(pass.x0) * 3;
        bool wide = header_.bitDepth == 16;
        if (header_.colourType == 2)
            wide ? StoreColour<6, 2, false>(row, n, bgr, alpha, dx, gamma_)
                 : StoreColour<3, 1, false>(row, n, bgr, alpha, dx, gamma_);
        else
            wide ? StoreColour<8, 2, true>(row, n, bgr, alpha, dx, gamma_)
                 : StoreColour<4, 1, true>(row, n, bgr, alpha, dx, gamma_);
        // Blends the pixels just stored, gamma included, so it must follow StoreColour. Both
        // planes share one stride, and so one offset.
        if (header_.colourType == 6 && planes_.overWhite) {
            size_t offset = size_t(y) * planes_.stride + size_t(pass.x0) * 3;
            StoreOverWhite(planes_.pixels + offset, alpha, n, dx, planes_.overWhite + offset);
        }
        return;
    }
    uint8_t* dst = planes_.pixels + size_t(y) * planes_.stride + pass.x0;
    const int depth = header_.bitDepth;
    if (header_.colourType == 4) {
        depth == 16 ? StoreGrey<4, true>(row, n, dst, alpha, dx) : StoreGrey<2, true>(row, n, dst, alpha, dx);
    } else if (depth == 16) {
        StoreGrey<2, false>(row, n, dst, nullptr, dx);
    } else if (depth == 8) {
        StoreGrey<1, false>(row, n, dst, nullptr, dx);
    } else {
        // a 2-bit grey v is level 5 * v of the 16-level ramp
        const uint32_t scale = (header_.colourType == 0 && depth == 2) ? 5 : 1;
        // Grey 0 to 3 becomes 0, 5, 10, 15. A 2-bit palette index stays as it is, since scaling
        // would name another entry.
        for (uint32_t i = 0; i < n; ++i)
            dst[size_t(i) * dx] = uint8_t(PackedSample(row, i, depth) * scale);
    }
}

// Keeps the file's values: no gamma, no change of channel order, and both bytes of a 16-bit
// sample.
void TPngRowDecoder::StoreSamples(const uint8_t* row, const TPngPass& pass, uint32_t y)
{
    const uint32_t n = pass.width, dx = pass.dx;
    const size_t size = size_t(header_.SampleBytes());
    uint8_t* dst = planes_.samples + size_t(y) * planes_.sampleStride + size_t(pass.x0) * size;
    const int depth = header_.bitDepth;
    if (depth >= 8) {
        // True without interlace and for the last Adam7 pass, whose pixels are neighbours in the
        // picture too.
        if (dx == 1) {
            std::memcpy(dst, row, size_t(n) * size);
            return;
        }
        for (uint32_t i = 0; i < n; ++i, row += size)
            std::memcpy(dst + size_t(i) * dx * size, row, size);
        return;
    }
    // Unlike in Store, a 2-bit grey is not scaled, so 3 stays 3.
    for (uint32_t i = 0; i < n; ++i)
        dst[size_t(i) * dx] = uint8_t(PackedSample(row, i, depth));
}

}  // namespace vardolin
