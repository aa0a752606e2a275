#pragma once
// vardolin-slice run in this process (TSliceCommand::Run), for the tests of what it writes: its
// exit status and standard error; it must write nothing to standard output.

#include "SliceCommand.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vardolin::test {

struct TRun {
    int status;
    std::string err;
};

inline TRun RunSlice(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    const int status = TSliceCommand::Run(args, out, err);
    EXPECT_EQ(out.str(), "");
    return {status, err.str()};
}

}  // namespace vardolin::test
