#pragma once
// A picture file opened for its load: its format found by the extension, its bytes readable from
// the start again, so that its header can be peeked before the load that the peek plans.

#include "FileFormats.h"
#include "HeaderPeek.h"
#include "LoadOptions.h"
#include "system/FileStream.h"
#include "system/Stream.h"

#include <memory>
#include <string>

namespace vardolin {

class TPictureFile {
public:
    // The format by the extension rule (TPicture::ExtensionOf): "Unknown picture file extension
    // (.%s)" before the file is opened. Then the file is opened ("Cannot open file ..."); a pipe
    // or a device, which tells no size, is read to its end under the memory ceiling (an endless
    // one is refused with "Cannot allocate memory"), unless its first block does not start as a
    // file of the format does: then the reader's own message for those bytes, at once.
    TPictureFile(const std::string& fileName, const TLoadOptions& options);
    ~TPictureFile();
    TPictureFile(const TPictureFile&) = delete;
    TPictureFile& operator=(const TPictureFile&) = delete;

    // the reader's look at the header (nothing where it tells nothing, or the reader has no
    // peek); the load then reads the file from its start
    THeaderPeek PeekHeader(const TLoadOptions& options);
    // a new graphic that has read the file under `options`, or the reader's error
    std::unique_ptr<TGraphic> Load(const TLoadOptions& options);

    // the format-table entry of an extension, or "Unknown picture file extension (.%s)"
    static const TFileFormatsList::TEntry& EntryFor(const std::string& extension);

private:
    TStream& Bytes() { return memory_ ? *memory_ : file_; }

    const TFileFormatsList::TEntry& entry_;
    TFileStream file_;
    std::unique_ptr<TStream> memory_;  // what a pipe or a device brought
};

}  // namespace vardolin
