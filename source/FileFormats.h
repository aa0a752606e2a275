#pragma once
// The picture-format table: extension (lower case, no dot) -> the graphic class that reads it.

#include "Graphic.h"
#include "HeaderPeek.h"
#include "LoadOptions.h"
#include "system/Stream.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vardolin {

class TFileFormatsList {
public:
    struct TEntry {
        std::string extension;    // "bmp"
        std::string className;    // "TBitmap"
        std::string description;  // "BMP"
        // a new graphic of the class that has read the stream (a file's bytes), or an error
        std::function<std::unique_ptr<TGraphic>(TStream& stream, const TLoadOptions& options)> load;
        // the reader's look at the header, from the stream's position: the size it states and
        // what a load under the options holds
        std::function<THeaderPeek(TStream& stream, const TLoadOptions& options)> peek;
        // the bytes every file of the format starts with; empty where the format has none that
        // a reader checks first (icons, metafiles)
        std::string signature;

        // false when `size` first bytes (at least the signature's, or the whole file) cannot
        // begin a file of the format: its load fails on them, whatever follows
        bool MayStartWith(const uint8_t* bytes, size_t size) const;
    };

    // the one table: wmf, emf, ico, bmp, jpeg, jpg, png, added in this order
    static const TFileFormatsList& Instance();

    // searches from the last entry to the first, ignoring case; nullptr when none matches
    const TEntry* Find(const std::string& extension) const;
    const std::vector<TEntry>& Entries() const { return entries_; }

    void Add(TEntry entry) { entries_.push_back(std::move(entry)); }

private:
    std::vector<TEntry> entries_;
};

}  // namespace vardolin
