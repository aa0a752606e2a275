#pragma once
// The window's command line: `vardolin [OPTION]... [PICTURE]...`. --help and --version are
// answered before Qt starts, so they need no display; Qt's own options (-platform, -display,
// -style, ...) are taken out by QApplication before the rest is read. Of the pictures named, the
// first opens as if chosen in the open dialog (a folder: its first picture by name), as a drop of
// the same files opens it.

#include <optional>
#include <string>
#include <vector>

namespace vardolin {

// What the arguments after the program's name ask for. Names are bytes as the system gives them
// (UTF-8 on Windows, where they come from the UTF-16 command line).
struct TWindowArguments {
    enum class TAction { Window, Help, Version, Error };
    TAction Action = TAction::Window;
    std::vector<std::string> Pictures;  // for Window, in the order given, made absolute
    std::string Error;                  // for Error: the message, without the program's name
};

// --help and --version anywhere before "--" (the first of them wins), else std::nullopt: these
// are read from the raw arguments, before Qt takes its own out of them
std::optional<TWindowArguments> EarlyAnswer(const std::vector<std::string>& args);
// the arguments that Qt has left: pictures, "--" (what follows is a picture even where it starts
// with "-"), or an unknown option; "-" alone is a name. The pictures are made absolute here,
// while the current directory is still the one they were named in.
TWindowArguments ParseWindowArguments(const std::vector<std::string>& args);

// `path` made absolute against the current directory, so that it still names the same file
// after the directory question has moved the current directory; unchanged where the current
// directory cannot be read
std::string AbsolutePicturePath(const std::string& path);

const char* WindowHelpText();
const char* WindowVersionText();

// The one line said on standard error when Qt cannot start its platform (no display): `platform`
// is QT_QPA_PLATFORM's value and `display` DISPLAY's, each null where unset; `qtSaid` the first
// thing Qt said as it tried (X's "could not connect to display" tells a display that cannot be
// opened from a platform that failed otherwise, a library of its missing, say).
std::string NoDisplayMessage(const char* platform, const char* display, const std::string& qtSaid);

}  // namespace vardolin
