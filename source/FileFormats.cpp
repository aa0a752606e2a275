#include "FileFormats.h"

#include "Bitmap.h"
#include "BmpReader.h"
#include "Icon.h"
#include "JpegImage.h"
#include "Metafile.h"
#include "PngImage.h"

#include <algorithm>
#include <cstring>

namespace vardolin {

namespace {

// a reader for the table: a new graphic of class T that has read the stream
template <class T>
std::unique_ptr<TGraphic> Load(TStream& stream, const TLoadOptions& options)
{
    auto graphic = std::make_unique<T>();
    graphic->LoadFromStream(stream, options);
    return graphic;
}

template <>
std::unique_ptr<TGraphic> Load<TBitmap>(TStream& stream, const TLoadOptions& options)
{
    auto bitmap = std::make_unique<TBitmap>(options.Display.Format(), options.Limits.Memory);
    TBmpReader::LoadFromStream(stream, *bitmap, options);
    return bitmap;
}

// Icons and metafiles are read whole into memory (a file beyond the ceiling not at all), and the
// cut refuses them: the command line's load (ForCut) decodes none of an icon's images. What their
// headers state is not needed for that.
THeaderPeek WholeFile(TStream& stream, const TLoadOptions& options)
{
    THeaderPeek peek;
    const uint64_t bytes = stream.Left();
    peek.FixedBytes = options.Limits.Memory->Admits(bytes) ? bytes : 0;
    peek.Cut = false;
    return peek;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

bool TFileFormatsList::TEntry::MayStartWith(const uint8_t* bytes, size_t size) const
{
    const size_t n = std::min(size, signature.size());
    return std::memcmp(bytes, signature.data(), n) == 0;
}

const TFileFormatsList& TFileFormatsList::Instance()
{
    static const TFileFormatsList list = [] {
        TFileFormatsList l;
        l.Add({"wmf", "TMetafile", "Windows metafile", Load<TMetafile>, WholeFile, ""});
        l.Add({"emf", "TMetafile", "Enhanced metafile", Load<TMetafile>, WholeFile, ""});
        l.Add({"ico", "TIcon", "Icon", Load<TIcon>, WholeFile, ""});
        l.Add({"bmp", "TBitmap", "Bitmaps", Load<TBitmap>, TBmpReader::PeekHeader, "BM"});
        l.Add({"jpeg", "TJPEGImage", "JPEG Image File", Load<TJPEGImage>, TJPEGImage::PeekHeader, "\xFF\xD8"});
        l.Add({"jpg", "TJPEGImage", "JPEG Image File", Load<TJPEGImage>, TJPEGImage::PeekHeader, "\xFF\xD8"});
        l.Add({"png", "TPNGObject", "PNG Image File", Load<TPNGObject>, TPNGObject::PeekHeader,
               std::string("\x89PNG\r\n\x1A\n", 8)});
        return l;
    }();
    return list;
}

const TFileFormatsList::TEntry* TFileFormatsList::Find(const std::string& extension) const
{
    std::string wanted = extension;
    for (char& c : wanted)
        c = Lower(c);
    // from the last entry to the first: a later entry overrides an earlier one
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->extension == wanted)
            return &*it;
    return nullptr;
}

}  // namespace vardolin
