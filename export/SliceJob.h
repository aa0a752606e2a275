#pragma once
// One source's job: loaded, its values resolved for its picture, cut into its pieces (or made a
// nine-patch) and written, with slices.json beside them when asked. The command line runs one
// for each of its sources; the layout window runs one for its picture.

#include "system/Errors.h"
#include "LoadOptions.h"
#include "NinePatch.h"
#include "SavePieces.h"
#include "SliceParams.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vardolin {

// how one of the eight values was set
enum TValueKind { vkDefault, vkGiven, vkAuto };

// what SliceSource wrote, and what it has to tell of the source
struct TSliceResult {
    std::vector<std::string> Files;     // names inside the directory, in the order written
    // the reader's (TGraphic::Warnings: what libjpeg mended), then the values' reach
    // (TSliceJob::ReachWarnings)
    std::vector<std::string> Warnings;
};

// Strict: the reader warned of the source; nothing of it was written
class EStrictWarning : public Exception { using Exception::Exception; };

// the values and outputs of one source's job
struct TSliceJob {
    // the eight values as the messages name them (the command line's options), in the order of
    // Kinds: the four sizes, then the four lengths
    static const std::array<const char*, 8> ValueOptionNames;
    // their fields, in the same order
    static constexpr std::array<int TSliceParams::*, 8> ValueFields = {
        &TSliceParams::TopSize, &TSliceParams::BottomSize, &TSliceParams::LeftSize, &TSliceParams::RightSize,
        &TSliceParams::TopLen,  &TSliceParams::BottomLen,  &TSliceParams::LeftLen,  &TSliceParams::RightLen};
    static constexpr size_t FirstLength = 4;  // the lengths follow the four sizes

    TSliceParams Params;               // 20 each unless given
    std::array<TValueKind, 8> Kinds{}; // how each was set; vkAuto only for a length ("auto")
    bool Suggest = false;              // --auto: the values not given are the suggested border's
    int Tolerance = 0;                 // --tolerance: the suggestion's, per channel (0 to 255)
    bool Nine = false;                 // --nine: --center, and the lengths not given are "auto"
    bool NinePatch = false;            // --format 9png: NAME.9.png instead of the pieces
    std::optional<TNinePatchPadding> Padding;  // --padding L,T,R,B: the nine-patch's content area
    bool Json = false;                 // --json: slices.json beside the pieces
    TPieceFileFormat Format = pffBmp;  // --format bmp|png
    bool Strict = false;               // --strict: a warning fails its source
    // (--center is Params.Center)

    // The values of a source follow from its picture (a length "auto", --nine, --auto), which
    // is then loaded whole: the lengths' rows are the whole middle's.
    bool ValuesFollowPicture() const;
    // the picture is read whole: its values follow from it, or a nine-patch holds every pixel
    bool LoadsWhole() const { return ValuesFollowPicture() || NinePatch; }
    // The values for a W x H picture: each as given; with --auto, each not given is the
    // suggestion's (SuggestBorder of the picture; nothing: throws the message that no border
    // repeats, unless every size was given); a length "auto" (--nine, or --auto, for a length
    // not given) is the whole middle: W - left - right for top and bottom, H - top - bottom for
    // left and right, 0 where the bands leave none.
    TSliceParams ParamsFor(int W, int H, const std::optional<TSliceParams>& suggestion) const;
    // "--top-len 300 reaches past the picture (20 + 300 > its width 256)" for each value given
    // that reaches past a W x H picture: a size beyond the picture's height or width, a length
    // beyond its far edge from where its piece starts (inside the picture)
    std::vector<std::string> ReachWarnings(const TSliceParams& params, int W, int H) const;

    // the name of slices.json in the source's directory: NAME.json beside a nine-patch
    std::string SliceDataName(const std::string& source) const;
    // the files that the job writes into its directory under `params`, in the order written
    std::vector<std::string> OutputFiles(const std::string& source, const TSliceParams& params) const;

    // the options of a run: the pieces' depth is also the display's, so that depth 8 takes
    // colour JPEGs through the two-pass quantizer as an 8-bit display does; PNG pieces load the
    // files' own samples (Cut.ExactSamples)
    static TLoadOptions RunOptions(int depth, TPieceFileFormat format = pffBmp);
};

// One source under the values and outputs of `job`: loaded by its extension under `options` (for
// the cut's rows alone, or whole where its values follow the picture or a nine-patch is made),
// its values resolved for it (TSliceJob::ParamsFor, the suggestion SuggestBorder's of its source
// bitmap), cut into the eight pieces (nine with Center) in its PieceFormat, `directory` created
// by the creation rule, the pieces written into it (as BMP files, or PNG files that are exact
// crops of the file's own samples, the options' Cut.ExactSamples set as RunOptions sets it), or
// instead the nine-patch NAME.9.png, and slices.json (NAME.json beside a nine-patch) after them
// when asked. Nothing is created or written when the load or the cut fails, nor under Strict
// when the reader warned (EStrictWarning with its first warning). Throws the core's errors.
TSliceResult SliceSource(const std::string& source, const std::string& directory, const TSliceJob& job,
                         const TLoadOptions& options);

// the file name without its extension (the text from its last "." on): the NAME of NAME.9.png,
// NAME.json and a batch's DIRECTORY/NAME; a dot file such as ".png" keeps its whole name, as "."
// or "" would not be a directory of its own
std::string SourceName(const std::string& source);

// slices.json in `directory`: the rectangles of the cut of a `width` x `height` picture
constexpr const char* SliceDataFileName = "slices.json";
// (of a nine-patch: no pieces listed, as none is written, and named NAME.json beside NAME.9.png)
void WriteSliceData(const std::string& source, const std::string& directory, int width, int height,
                    const TSliceParams& params, TPieceFileFormat format, bool listPieces = true,
                    const std::string& fileName = SliceDataFileName);
std::string SliceDataText(const std::string& source, int width, int height, const TSliceParams& params,
                          TPieceFileFormat format, bool listPieces = true);

}  // namespace vardolin
