#pragma once
// The source picture: at most one graphic, loaded from a file by its extension.

#include "Graphic.h"
#include "LoadOptions.h"
#include "system/Stream.h"

#include <memory>
#include <string>

namespace vardolin {

class TPicture {
public:
    TPicture() = default;

    // Loads by the extension rule: the text after the last "." with no "/" after it (":" and "\" are
    // ordinary characters of a file name here), looked up in
    // the picture-format table ignoring case; "Unknown picture file extension (.%s)" when there is
    // no entry. The new graphic reads the file under `options`, which it keeps for its drawings
    // and conversions; when that raises, the old graphic stays untouched.
    void LoadFromFile(const std::string& fileName, const TLoadOptions& options = TLoadOptions());
    // The same from a stream (a file's bytes in memory, say) whose format `extension` names, as
    // the extension of a file name would.
    void LoadFromStream(TStream& stream, const std::string& extension,
                        const TLoadOptions& options = TLoadOptions());

    TGraphic* Graphic() const { return graphic_.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }
    // the graphic handed over; the picture is left empty
    std::unique_ptr<TGraphic> TakeGraphic() { return std::move(graphic_); }
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }

    // the extension of a path as the rule above finds it ("" when there is none)
    static std::string ExtensionOf(const std::string& fileName);

private:
    std::unique_ptr<TGraphic> graphic_;
};

}  // namespace vardolin
