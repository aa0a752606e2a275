/*
 * Presents any loaded picture as rows of PNG-style samples. The constructor settles the source
 * once: the PNG object's own rows, a bitmap whose bytes already are grey levels, or a bitmap
 * converted pixel by pixel to RGB or RGBA. It fills format_ to match, then derives the outside
 * pixel from it. ReadRow afterwards only follows that choice, so the bytes it writes agree with
 * Format().
 */
#include "ExactSamples.h"

#include "PngImage.h"
#include "system/Errors.h"

#include <algorithm>
#include <cstring>

namespace vardolin {

namespace {

// Order matters as well as content: only when entry k is grey k can ReadRow hand out the bitmap's
// index bytes as grey samples.
bool IsGreyRamp(const TPalette& palette)
{
    const TPalette& ramp = GreyRampPalette();
    return palette.size() == ramp.size() &&
           std::equal(palette.begin(), palette.end(), ramp.begin(),
                      [](const TRGBQuad& a, const TRGBQuad& b) { return QuadColour(a) == QuadColour(b); });
}

}  // namespace

int TSampleFormat::Channels() const
{
    switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

TExactSamples::TExactSamples(const TPicture& picture)
{
    width_ = picture.Width();
    height_ = picture.Height();
    png_ = dynamic_cast<const TPNGObject*>(picture.Graphic());
    if (png_) {
        const TPngHeader& header = png_->Header();
        if (!png_->SampleRow(0))
            throw EInvalidOperation("The PNG picture was not loaded with its samples");
        format_.colourType = header.colourType;
        format_.bitDepth = header.bitDepth;
        if (header.colourType == 3)
            format_.palette = png_->PaletteData();
        // tRNS means nothing beside an alpha channel: libpng refuses to write it there
        format_.hasTransparency = png_->HasTransparencyChunk() && !header.HasAlphaChannel();
        if (format_.hasTransparency)
            format_.transparency = png_->TransparencyData();
        for (const TPngChunk& c : png_->ColourChunks())
            format_.colourChunks.push_back({c.type, c.data});
    } else if (const TGraphic* graphic = picture.Graphic()) {
        // From here bitDepth keeps its default of 8, which the grey, RGB and RGBA paths of ReadRow
        // all rely on.
        graphic->AssignTo(bitmap_);
        greyBitmap_ = bitmap_.PixelFormat() == pf8bit && IsGreyRamp(bitmap_.Palette());
        format_.colourType = greyBitmap_ ? 0 : bitmap_.AlphaMask() ? 6 : 2;
    }
    // Must come last, as it reads the colour type, depth, palette and transparency set above.
    MakeOutsidePixel();
}

void TExactSamples::MakeOutsidePixel()
{
    const int channels = format_.Channels();
    const bool wide = format_.bitDepth == 16;
    const uint32_t max = (1u << format_.bitDepth) - 1;
    std::vector<uint32_t> values(size_t(channels), max);  // white, opaque
    const std::vector<uint8_t>& trns = format_.transparency;
    // tRNS stores each key sample as two bytes, high byte first, at every bit depth: 0x01 0x2C
    // gives 300.
    const auto sample16 = [&trns](size_t i) { return uint32_t((trns[2 * i] << 8) | trns[2 * i + 1]); };
    switch (format_.colourType) {
    case 0:
    case 2:
        // the key colour, when tRNS holds one sample a channel
        if (format_.hasTransparency && trns.size() >= size_t(2 * channels))
            for (int c = 0; c < channels; ++c)
                values[size_t(c)] = sample16(size_t(c)) & max;
        break;
    case 4:
    case 6:
        values.back() = 0;
        break;
    case 3: {
        // An index must fit the bit depth: at 2 bits max is 3, so at most 4 entries are
        // considered. An index equal to entries means none found yet.
        const size_t entries = std::min(format_.palette.size() / 3, size_t(max) + 1);
        size_t index = entries;
        // tRNS may be shorter than the palette; entries beyond its end count as opaque, so they
        // are not looked at.
        for (size_t k = 0; k < entries && k < trns.size() && index == entries; ++k)
            if (trns[k] == 0)
                index = k;
        if (index == entries) {
            // no transparent entry: the one nearest to white by red-green-blue distance
            uint32_t best = UINT32_MAX;
            index = 0;
            for (size_t k = 0; k < entries; ++k) {
                uint32_t d = 0;
                for (int c = 0; c < 3; ++c) {
                    // Squared distance from white: (250, 250, 240) gives 25 + 25 + 225 = 275. The
                    // largest sum, 195075, fits easily, and on a tie the lower index stays.
                    const uint32_t v = 255u - format_.palette[3 * k + size_t(c)];
                    d += v * v;
                }
                if (d < best) {
                    best = d;
                    index = k;
                }
            }
        }
        values[0] = uint32_t(index);
        break;
    }
    }
    outside_.clear();
    for (uint32_t v : values) {
        // 16-bit samples go out high byte first, the order ReadRow's PNG rows have.
        if (wide)
            outside_.push_back(uint8_t(v >> 8));
        outside_.push_back(uint8_t(v));
    }
}

void TExactSamples::ReadRow(int y, int x0, int n, uint8_t* out) const
{
    if (n <= 0)
        return;
    if (png_) {
        const size_t size = size_t(png_->Header().SampleBytes());
        std::memcpy(out, png_->SampleRow(y) + size_t(x0) * size, size_t(n) * size);
        return;
    }
    if (greyBitmap_) {
        std::memcpy(out, bitmap_.ScanLine(y) + x0, size_t(n));
        return;
    }
    // Scratch rows, one set per thread, so that concurrent calls on the same object do not
    // overwrite each other's pixels; they keep their capacity from row to row.
    thread_local std::vector<uint32_t> colours;
    thread_local std::vector<uint8_t> alpha;
    colours.resize(size_t(n));
    bitmap_.ReadRow(y, x0, n, colours.data());
    const bool withAlpha = format_.colourType == 6;
    if (withAlpha) {
        alpha.resize(size_t(n));
        bitmap_.ReadAlphaRow(y, x0, n, alpha.data());
    }
    for (int i = 0; i < n; ++i) {
        const uint32_t c = colours[size_t(i)];
        *out++ = RedOf(c);
        *out++ = GreenOf(c);
        *out++ = BlueOf(c);
        if (withAlpha)
            *out++ = alpha[size_t(i)];
    }
}

}  // namespace vardolin
