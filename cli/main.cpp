// vardolin-slice: the command-line slicer on the window's core.
#include "SliceCommand.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return vardolin::TSliceCommand::Run(args, std::cout, std::cerr);
}
