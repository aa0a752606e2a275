#pragma once
// vardolin-slice run in this process (TSliceCommand::Run), for the tests of what it writes: its
// exit status and standard error; it must write nothing to standard output.

#include "SliceCommand.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vardolin::test {

// the run with its standard output kept; `input` is its standard input
struct TFullRun {
    int status;
    std::string out, err;
};

inline TFullRun RunSliceWithInput(const std::vector<std::string>& args, const std::string& input = "")
{
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = TSliceCommand::Run(args, in, out, err);
    return {status, out.str(), err.str()};
}

struct TRun {
    int status;
    std::string err;
};

inline TRun RunSlice(const std::vector<std::string>& args)
{
    const TFullRun run = RunSliceWithInput(args);
    EXPECT_EQ(run.out, "");
    return {run.status, run.err};
}

}  // namespace vardolin::test
