#include "FileFormats.h"

#include "Bitmap.h"
#include "BmpReader.h"
#include "Icon.h"
#include "JpegImage.h"
#include "Metafile.h"
#include "PngImage.h"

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

const TFileFormatsList& TFileFormatsList::Instance()
{
    static const TFileFormatsList list = [] {
        TFileFormatsList l;
        l.Add({"wmf", "TMetafile", "Windows metafile", Load<TMetafile>, WholeFile});
        l.Add({"emf", "TMetafile", "Enhanced metafile", Load<TMetafile>, WholeFile});
        l.Add({"ico", "TIcon", "Icon", Load<TIcon>, WholeFile});
        l.Add({"bmp", "TBitmap", "Bitmaps", Load<TBitmap>, TBmpReader::PeekHeader});
        l.Add({"jpeg", "TJPEGImage", "JPEG Image File", Load<TJPEGImage>, TJPEGImage::PeekHeader});
        l.Add({"jpg", "TJPEGImage", "JPEG Image File", Load<TJPEGImage>, TJPEGImage::PeekHeader});
        l.Add({"png", "TPNGObject", "PNG Image File", Load<TPNGObject>, TPNGObject::PeekHeader});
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
