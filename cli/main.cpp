// vardolin-slice: the command-line slicer on the window's core.
#include "SliceCommand.h"

#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // the progress line only on a terminal, never into a file or a pipe
    int columns = 0;
    if (isatty(STDERR_FILENO)) {
        winsize size{};
        columns = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    }
    return vardolin::TSliceCommand::Run(args, std::cout, std::cerr, columns);
}
