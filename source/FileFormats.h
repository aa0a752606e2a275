#pragma once
// The picture-format table: extension (lower case, no dot) -> the graphic class that reads it.

#include "Graphic.h"
#include "LoadOptions.h"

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
        // a new graphic of the class that has read the file, or an error
        std::function<std::unique_ptr<TGraphic>(const std::string& fileName, const TLoadOptions& options)> load;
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
