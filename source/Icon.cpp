#include "Icon.h"

#include "BmpReader.h"
#include "ByteOrder.h"
#include "system/Errors.h"
#include "PngImage.h"

#include <cstring>

namespace vardolin {

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic("Icon image is not valid"); }


constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// a PNG entry is read where it lies, in the icon's bytes
std::unique_ptr<TPNGObject> LoadPngEntry(const uint8_t* data, size_t size, const TLoadOptions& options)
{
    auto png = std::make_unique<TPNGObject>();
    png->LoadFromMemory(data, size, options);
    return png;
}

// The entry shown: ICONDIR (reserved 0, type 1, an icon and not a cursor, at least one entry) and
// its ICONDIRENTRYs (width, height (0 meaning 256), colours, reserved, planes, bit count, bytes,
// offset); the 32 x 32 one of the most bits, else the first.
int ChooseEntry(const uint8_t* data, size_t size)
{
    if (size < 6 || LittleEndian16(data) != 0 || LittleEndian16(data + 2) != 1 || LittleEndian16(data + 4) == 0)
        Invalid();
    const size_t count = LittleEndian16(data + 4);
    if (6 + 16 * count > size)
        Invalid();
    int chosen = 0, chosenBits = -1;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = data + 6 + 16 * i;
        int bits = LittleEndian16(e + 6);
        if (e[0] == 32 && e[1] == 32 && bits > chosenBits) {
            chosen = int(i);
            chosenBits = bits;
        }
    }
    return chosen;
}

}  // namespace

TIcon::TIcon() = default;
TIcon::TIcon(TIcon&&) noexcept = default;
TIcon& TIcon::operator=(TIcon&&) noexcept = default;
TIcon::~TIcon() = default;

void TIcon::LoadFromStream(TStream& stream, const TLoadOptions& options)
{
    // an icon is read whole; one larger than any bitmap we may hold is not one we can show
    std::vector<uint8_t> bytes;
    if (!stream.ReadAll(bytes, options.Limits.Memory->Ceiling()))
        Invalid();
    LoadFromMemory(bytes.data(), bytes.size(), options);
}

void TIcon::LoadFromMemory(const uint8_t* data, size_t size, const TLoadOptions& options)
{
    const int chosen = ChooseEntry(data, size);
    const uint8_t* entry = data + 6 + 16 * size_t(chosen);
    const uint64_t bytes = LittleEndian32(entry + 8), offset = LittleEndian32(entry + 12);
    if (bytes == 0 || offset > size || bytes > size - offset)
        Invalid();
    const uint8_t* image = data + offset;

    TIcon result;
    result.index_ = chosen;
    try {
        if (options.Cut.Only) {
            // it will be refused by the cut whatever its pixels: its image's header is checked,
            // nothing is decoded
            if (bytes >= 8 && std::memcmp(image, kPngSignature, 8) == 0) {
                TMemoryStream png(image, size_t(bytes));
                if (TPNGObject::PeekHeader(png, options).Width == 0)
                    Invalid();
            } else {
                TBmpReader::CheckIconImage(image, size_t(bytes));
            }
            *this = std::move(result);
            return;
        }
        if (bytes >= 8 && std::memcmp(image, kPngSignature, 8) == 0) {
            result.png_ = LoadPngEntry(image, size_t(bytes), options);
        } else {
            result.ReadBitmapImage(image, bytes, options);
        }
    } catch (const EOSError&) {
        throw;  // a size no bitmap can have
    } catch (const EOutOfResources&) {
        throw;
    } catch (const EPixelLimit&) {
        throw;  // the image is sound, only larger than a load may decode
    } catch (const Exception&) {
        // whatever the bitmap or PNG reader found wrong, for the user it is a bad icon
        Invalid();
    }
    *this = std::move(result);
}

void TIcon::ReadBitmapImage(const uint8_t* image, uint64_t bytes, const TLoadOptions& options)
{
    auto layout = TBmpReader::ReadIconImage(image, size_t(bytes), image_, options);
    const uint64_t available = layout.pixelOffset < bytes ? bytes - layout.pixelOffset : 0;
    // alpha only where the file holds pixel bytes; the rest of the image is 0 anyway
    if (image_.PixelFormat() == pf32bit) {
        const uint64_t n = std::min(available, layout.pixelBytes);
        for (uint64_t k = 3; k < n && !alpha_; k += 4)
            alpha_ = image[layout.pixelOffset + k] != 0;
    }
    // the AND mask follows the XOR image; its missing rows are 0 (the image shows)
    maskStride_ = RowStride(image_.Width(), pf1bit);
    const uint64_t maskOffset = layout.pixelOffset + layout.pixelBytes;
    const uint64_t maskBytes = uint64_t(maskStride_) * uint64_t(image_.Height());
    if (maskOffset < bytes)
        mask_.assign(image + maskOffset, image + maskOffset + std::min(maskBytes, bytes - maskOffset));
}

int TIcon::Width() const { return png_ ? png_->Width() : image_.Width(); }
int TIcon::Height() const { return png_ ? png_->Height() : image_.Height(); }

void TIcon::Draw(int x, int y, int w, int h, uint32_t* dst, ptrdiff_t dstStride, uint32_t background) const
{
    if (png_) {
        png_->Draw(x, y, w, h, dst, dstStride, background);
        return;
    }
    const int height = image_.Height();
    for (int j = 0; j < h; ++j) {
        auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + j * dstStride);
        image_.ReadRow(y + j, x, w, out);
        if (alpha_) {
            const uint8_t* row = image_.ScanLine(y + j);
            for (int i = 0; i < w; ++i) {
                uint32_t a = row[size_t(x + i) * 4 + 3], s = out[i], d = background, c = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    uint32_t v = (((s >> shift) & 255) * a + ((d >> shift) & 255) * (255 - a) + 127) / 255;
                    c |= v << shift;
                }
                out[i] = c;
            }
            continue;
        }
        // screen = (background AND mask) XOR image, per pixel: a set mask bit lets the background through
        const size_t maskRow = size_t(height - 1 - (y + j)) * maskStride_;
        for (int i = 0; i < w; ++i) {
            const size_t at = maskRow + size_t(x + i) / 8;
            const bool set = at < mask_.size() && ((mask_[at] >> (7 - ((x + i) & 7))) & 1);
            if (set)
                out[i] = (background ^ out[i]) & 0xFFFFFF;
        }
    }
}

}  // namespace vardolin
