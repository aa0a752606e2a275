#pragma once
// --report: one JSON object a line for each source as it ends, so that a batch's outcome can be
// read by a program (jq) and a failed batch re-run on its failures:
//   {"source": "a.png", "status": "ok", "message": "", "directory": "out/a",
//    "files": ["topleft.bmp", ...], "seconds": 0.012}
// status is "ok" (the pieces written; message: the warnings, if any), "failed" (message: why) or
// "skipped" (--skip-existing found them written before). Each line is written whole with one
// write and flushed at once, whatever the number of threads.

#include "system/FileStream.h"

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace vardolin {

struct TSourceOutcome {
    std::string source;
    const char* status = "ok";  // "ok", "failed", "skipped"
    std::string message;
    std::string directory;           // where its pieces go; empty when it has none
    std::vector<std::string> files;  // the files written (or found), names inside `directory`
    double seconds = 0;              // from its start to its end, waits for memory included
};

class TRunReport {
public:
    // into `fileName`, created or truncated ("Cannot create file ..." when it cannot be); "-" is
    // `out`
    TRunReport(const std::string& fileName, std::ostream& out);

    // the object's line, written and flushed whole; throws the write's error
    void Write(const TSourceOutcome& outcome);

    static std::string Line(const TSourceOutcome& outcome);

private:
    std::mutex mutex_;
    std::ostream& out_;
    std::unique_ptr<TFileStream> file_;
};

}  // namespace vardolin
