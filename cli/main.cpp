// vardolin-slice: the command-line slicer on the window's core.
#include "SliceCommand.h"

#include <iostream>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#ifdef _WIN32
namespace {

// the arguments as UTF-8, as the core takes paths: argv holds them in the ANSI code page, which
// cannot name every file
std::vector<std::string> Arguments()
{
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(size_t(n > 0 ? n - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        args.push_back(arg);
    }
    LocalFree(wide);
    return args;
}

}  // namespace
#endif

int main(int argc, char** argv)
{
    // the progress line only on a terminal, never into a file or a pipe
    int columns = 0;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    const std::vector<std::string> args = Arguments();
    SetConsoleOutputCP(CP_UTF8);  // the messages are UTF-8
    _setmode(_fileno(stdin), _O_BINARY);  // a list read from standard input keeps its bytes (-0)
    CONSOLE_SCREEN_BUFFER_INFO console;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &console))
        columns = console.dwSize.X > 0 ? console.dwSize.X : 80;
#else
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (isatty(STDERR_FILENO)) {
        winsize size{};
        columns = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    }
#endif
    return vardolin::TSliceCommand::Run(args, std::cin, std::cout, std::cerr, columns);
}
