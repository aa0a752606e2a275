#pragma once
// vardolin-slice as a function: main() calls it with the process's arguments, the benchmarks and
// tests call it in-process.

#include "CommandLine.h"
#include "LoadOptions.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace vardolin {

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

    // The bytes the source holds at its peak under `job` (TMemoryGate::EstimateBytes): where its
    // values follow the picture, for a whole load and the values resolved for the size its
    // header states, the suggested sizes taken as 1 (the pieces of a suggested border, whose
    // lengths are the whole middle, cover the picture once whatever the sizes).
    static uint64_t EstimateBytes(const std::string& source, const TSliceJob& job, const TLoadOptions& options);

    // --skip-existing: `directory` holds what SliceSource would write there for `source` under
    // `job` (its slices.json among them), and its slices.json (NAME.json of a nine-patch) is
    // newer than the source and holds exactly the text this run would write (the same name,
    // size, values and files; the size from the source's header). Those files; none when
    // anything differs, and always none under --auto, whose values only the pixels tell.
    static std::vector<std::string> WrittenBefore(const std::string& source, const std::string& directory,
                                                  const TSliceJob& job, const TLoadOptions& options);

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
