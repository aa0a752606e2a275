/*
 * Turns the arguments into a request for the window, the help, the version or an error, and holds
 * the texts printed for them. EarlyAnswer sees the raw arguments and passes over what it does not
 * know, since that may be Qt's; ParseWindowArguments sees what Qt left and refuses unknown
 * options. Both stop looking for options at "--".
 */
#include "WindowCommandLine.h"

#include "system/SystemFiles.h"

namespace vardolin {

namespace {

bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

std::optional<TWindowArguments> EarlyAnswer(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg == "--")
            break;
        // `-style fusion --help` still answers Help: the first two arguments are passed over.
        TWindowArguments answer;
        if (arg == "--help" || arg == "-h")
            answer.Action = TWindowArguments::TAction::Help;
        else if (arg == "--version")
            answer.Action = TWindowArguments::TAction::Version;
        else
            continue;
        return answer;
    }
    return std::nullopt;
}

TWindowArguments ParseWindowArguments(const std::vector<std::string>& args)
{
    TWindowArguments parsed;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        // Only the first "--" is dropped. After it everything is a name, so `-- -- -a.png` gives
        // two pictures, "--" and "-a.png".
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && IsOption(arg)) {
            parsed.Action = TWindowArguments::TAction::Error;
            parsed.Error = "unknown option " + arg + " (vardolin --help lists the options)";
            // Pictures named before the bad option are dropped, so an error carries its message
            // alone.
            parsed.Pictures.clear();
            return parsed;
        }
        parsed.Pictures.push_back(AbsolutePicturePath(arg));
    }
    return parsed;
}

std::string AbsolutePicturePath(const std::string& path)
{
    // Joined to the current directory, an empty name would turn into the directory itself.
    if (path.empty())
        return path;
#ifdef _WIN32
    const std::string full = SysFullPath(path);
    return full.empty() ? path : full;
#else
    if (IsAbsolutePath(path))
        return path;
    // The parts are only joined: "." and ".." inside the path stay as given.
    const std::string current = SysCurrentDirectory();
    if (current.empty())
        return path;
    // In the root directory the current path already ends in the delimiter, so "a.png" becomes
    // "/a.png" and not "//a.png".
    return current.back() == PathDelim ? current + path : current + PathDelim + path;
#endif
}

const char* WindowHelpText()
{
    return "Usage: vardolin [OPTION]... [PICTURE]...\n"
           "Opens the window of Вардолин, which cuts the border of a picture into four corner and\n"
           "four edge pieces and saves them as BMP files.\n"
           "\n"
           "The first PICTURE named (a JPEG, BMP or PNG file) opens in the window as if chosen in\n"
           "the open dialog; of a folder, its first picture by name.\n"
           "\n"
           "  -h, --help     print this text and exit\n"
           "      --version  print the version and exit\n"
           "      --         what follows is a picture, even where it starts with \"-\"\n"
           "\n"
           "Qt's own options (-platform NAME, -display DISPLAY, -style NAME, ...) are taken too.\n"
           "Without a display the window runs under Xvfb: xvfb-run -a vardolin [PICTURE].\n"
           "vardolin-slice cuts pictures from the command line (vardolin-slice --help).\n";
}

const char* WindowVersionText() { return "vardolin 1.1\n"; }

std::string NoDisplayMessage(const char* platform, const char* display, const std::string& qtSaid)
{
    // Unset and empty are treated alike, here and for DISPLAY below.
    const std::string name = platform && *platform ? platform : "xcb";
    std::string why;
    // The order matters: this test takes the null `display`, so the next branch can build a string
    // from it. A value other than exactly "xcb" gets the general wording at the end.
    if (name == "xcb" && (!display || !*display))
        why = "there is no display to show the window on (DISPLAY is not set)";
    else if (name == "xcb" && qtSaid.find("could not connect to display") != std::string::npos)
        why = "the display \"" + std::string(display) + "\" cannot be opened";
    else
        why = "Qt's \"" + name + "\" platform cannot be started" + (qtSaid.empty() ? "" : " (" + qtSaid + ")");
    return "vardolin: " + why + "; without a display, run it under Xvfb: xvfb-run -a vardolin [PICTURE]";
}

}  // namespace vardolin
