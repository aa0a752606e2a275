#pragma once
// vardolin-slice as a function: main() calls it with the process's arguments, the benchmarks and
// tests call it in-process.

#include "CommandLine.h"
#include "LoadOptions.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace vardolin {

// what SliceSource wrote, and what it has to tell of the source
struct TSliceResult {
    std::vector<std::string> Files;     // names inside the directory, in the order written
    // the reader's (TGraphic::Warnings: what libjpeg mended), then the values' reach
    // (TCommandLine::ReachWarnings)
    std::vector<std::string> Warnings;
};

// --strict: the reader warned of the source; nothing of it was written
class EStrictWarning : public Exception { using Exception::Exception; };

class TSliceCommand {
public:
    // `args` without the program's name. Usage and version go to `out`; failures to `err`, each
    // one whole line at a time. Returns the exit status: 0 all written, 1 some source failed,
    // 2 usage error. `progressColumns` > 0: `err` is a terminal of that width, and a batch of
    // several sources shows its progress there in one line, cleared at the end.
    // `in` is what "--files-from -" reads (an empty stream in the form without it).
    static int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err, int progressColumns = 0);
    static int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   int progressColumns = 0);

    // One source as the window does it, under the values and outputs of `line`: loaded by its
    // extension under `options` (for the cut's rows alone, or whole where its values follow the
    // picture or a nine-patch is made), its values resolved for it (TCommandLine::ParamsFor, the
    // suggestion SuggestBorder's of its source bitmap), cut into the eight pieces (nine with
    // --center) in its PieceFormat, `directory` created by the creation rule, the pieces written
    // into it (as BMP files, or PNG files that are exact crops of the file's own samples, the
    // options' Cut.ExactSamples set as RunOptions sets it), or instead the nine-patch NAME.9.png
    // (--format 9png), and slices.json (NAME.json beside a nine-patch) after them when asked
    // (always under --skip-existing, which looks for it). Nothing is created or written when
    // the load or the cut fails, nor under --strict when the reader warned (EStrictWarning with
    // its first warning). Throws the core's errors.
    static TSliceResult SliceSource(const std::string& source, const std::string& directory,
                                    const TCommandLine& line, const TLoadOptions& options);

    // The bytes the source holds at its peak under `line` (TMemoryGate::EstimateBytes): where its
    // values follow the picture, for a whole load and the values resolved for the size its
    // header states, the suggested sizes taken as 1 (the pieces of a suggested border, whose
    // lengths are the whole middle, cover the picture once whatever the sizes).
    static uint64_t EstimateBytes(const std::string& source, const TCommandLine& line, const TLoadOptions& options);

    // the context of one run: the pieces' depth is also the display's, so that --depth 8 takes
    // colour JPEGs through the two-pass quantizer as an 8-bit display does; PNG pieces load the
    // files' own samples (Cut.ExactSamples)
    static TLoadOptions RunOptions(int depth, TPieceFileFormat format = pffBmp);

    // slices.json in `directory`: the rectangles of the cut of a `width` x `height` picture
    static constexpr const char* SliceDataFileName = "slices.json";
    // (with --format 9png: no pieces listed, as none is written, and named NAME.json beside
    // NAME.9.png)
    static void WriteSliceData(const std::string& source, const std::string& directory, int width,
                               int height, const TSliceParams& params, TPieceFileFormat format,
                               bool listPieces = true, const std::string& fileName = SliceDataFileName);
    static std::string SliceDataText(const std::string& source, int width, int height, const TSliceParams& params,
                                     TPieceFileFormat format, bool listPieces = true);

    // --skip-existing: `directory` holds what SliceSource would write there for `source` under
    // `line`, and its slices.json (NAME.json of a nine-patch) is newer than the source and holds
    // exactly the text this run would write (the same name, size, values and files; the size
    // from the source's header). Those files; none when anything differs, and always none under
    // --auto, whose values only the pixels tell.
    static std::vector<std::string> WrittenBefore(const std::string& source, const std::string& directory,
                                                  const TCommandLine& line, const TLoadOptions& options);

    // Where the pieces of each source go when there are several: DIRECTORY/NAME, NAME being the
    // file name without its extension. A NAME that an earlier source already has gets no
    // directory and `refusal` says why; with one source, DIRECTORY itself. (Run puts every
    // nine-patch into DIRECTORY itself, refusing the same NAMEs.)
    struct TTarget {
        std::string directory;
        std::string refusal;
    };
    // `named`: DIRECTORY/NAME even for one source (a batch from lists or shards).
    static std::vector<TTarget> PlanTargets(const std::vector<std::string>& sources,
                                            const std::string& directory, bool named = false);
};

}  // namespace vardolin
