#pragma once
// The arguments of vardolin-slice: the eight slicing values, the piece depth, the number of
// sources cut at once, the sources and the target directory.

#include "system/Errors.h"
#include "LoadOptions.h"
#include "SliceJob.h"

#include <string>
#include <vector>

namespace vardolin {

// a command line that cannot be run: exit status 2, the message and a pointer to --help
class EUsageError : public Exception { using Exception::Exception; };

// The job of each source (TSliceJob: the eight values, the outputs) and what is the command
// line's own: the pieces' depth and pixel limit that its load options take, the sources and
// where they go, lists, shards, the report.
class TCommandLine : public TSliceJob {
public:
    int Depth = 32;                    // bits a pixel of the pieces: 32, 24, 16, 8, 4 or 1
    int Jobs = 0;                      // sources cut at once; 0: one per core
    // --max-pixels: the most pixels of a source that is decoded, 0 for no limit; by default
    // 16384 x 16384, the largest texture most graphics cards take, which no real asset reaches
    // (the load options' limit, TLimitOptions::MaxPixels, is set from it)
    uint64_t MaxPixels = TLimitOptions::DefaultMaxPixels;
    std::vector<std::string> Sources;  // the operands before DIRECTORY, in the order given
    std::string Directory;             // the last operand
    // --files-from FILE (several may be given; "-" is standard input): more sources, read before
    // the run; with -0 (ListNul) NUL-separated, else one a line
    std::vector<std::string> FilesFrom;
    bool ListNul = false;
    // --shard K/N: every N-th source of the sorted whole list from the K-th; 0/1 is all of them
    int ShardIndex = 0, ShardCount = 1;
    std::string Report;                // --report FILE ("-": standard output); empty: none
    bool SkipExisting = false;         // --skip-existing: sources cut before with these values
    bool Help = false;                 // --help: print the usage, nothing else
    bool Version = false;              // --version: print the version, nothing else

    // the run takes its sources from lists or shards them: each source's pieces go into
    // DIRECTORY/NAME however many there are, so a batch's layout does not hang on its size
    bool Batch() const { return !FilesFrom.empty() || ShardCount > 1; }

    // a load's refusal of a picture beyond the pixel limit, as the option that sets it names it
    static std::string PixelLimitText(const EPixelLimit& refusal);

    // Options may stand anywhere before "--"; "--opt N" and "--opt=N" alike, "-j N" and "-jN".
    // The first --help (-h) or --version ends the reading. EUsageError for anything that cannot
    // run. With --files-from the operands may be DIRECTORY alone.
    static TCommandLine Parse(const std::vector<std::string>& args);

    // A whole decimal number with an optional sign that fits 32 bits signed; nothing else, not
    // even a blank.
    static bool ParseInt32(const std::string& text, int& value);

    // the first of the eight values below 0 as its option and value ("--top-size -5"); empty
    // when none is
    static std::string NegativeValue(const TSliceParams& params);

    static const char* UsageText();
    static const char* VersionText();
};

}  // namespace vardolin
