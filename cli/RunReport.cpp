/*
 * Turns each source's outcome into one line of JSON and writes it to a file or the caller's
 * stream, one thread at a time.
 */
#include "RunReport.h"

#include "SliceData.h"

#include <cstdio>

namespace vardolin {

TRunReport::TRunReport(const std::string& fileName, std::ostream& out) : out_(out)
{
    // For "-" file_ stays null, which is how Write knows to use out_.
    if (fileName != "-")
        file_ = std::make_unique<TFileStream>(fileName, TFileStream::fmCreate);
}

std::string TRunReport::Line(const TSourceOutcome& outcome)
{
    std::string files;
    // No files leave this empty, giving "files": [].
    for (const std::string& file : outcome.files)
        files += (files.empty() ? "" : ", ") + JsonString(file);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", outcome.seconds);
    // status goes in unescaped, so it must hold nothing that JSON would escape.
    return "{\"source\": " + JsonString(outcome.source) + ", \"status\": \"" + outcome.status +
           "\", \"message\": " + JsonString(outcome.message) + ", \"directory\": " +
           JsonString(outcome.directory) + ", \"files\": [" + files + "], \"seconds\": " + seconds + "}\n";
}

void TRunReport::Write(const TSourceOutcome& outcome)
{
    // Built before the lock, so threads queue only for the write.
    const std::string line = Line(outcome);
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) {
        file_->WriteBuffer(line.data(), line.size());
    } else {
        out_ << line;
        out_.flush();
    }
}

}  // namespace vardolin
