#pragma once
// The arguments of vardolin-slice: the eight slicing values, the piece depth, the number of
// sources cut at once, the sources and the target directory.

#include "system/Errors.h"
#include "SavePieces.h"
#include "SliceParams.h"

#include <string>
#include <vector>

namespace vardolin {

// a command line that cannot be run: exit status 2, the message and a pointer to --help
class EUsageError : public Exception { using Exception::Exception; };

class TCommandLine {
public:
    TSliceParams Params;               // 20 each unless given
    int Depth = 32;                    // bits a pixel of the pieces: 32, 24, 16, 8, 4 or 1
    int Jobs = 0;                      // sources cut at once; 0: one per core
    bool Json = false;                 // --json: slices.json beside the pieces
    TPieceFileFormat Format = pffBmp;  // --format bmp|png
    // (--center is Params.Center)
    std::vector<std::string> Sources;  // in the order given, at least one
    std::string Directory;             // the last operand
    bool Help = false;                 // --help: print the usage, nothing else
    bool Version = false;              // --version: print the version, nothing else

    // Options may stand anywhere before "--"; "--opt N" and "--opt=N" alike, "-j N" and "-jN".
    // The first --help or --version ends the reading. EUsageError for anything that cannot run.
    static TCommandLine Parse(const std::vector<std::string>& args);

    // A whole decimal number with an optional sign that fits 32 bits signed; nothing else, not
    // even a blank.
    static bool ParseInt32(const std::string& text, int& value);

    static const char* UsageText();
    static const char* VersionText();
};

}  // namespace vardolin
