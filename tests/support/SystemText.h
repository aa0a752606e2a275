#pragma once
// The system's own words inside the program's messages, a column per system. The tests write the
// Linux message; on Windows each Linux text in it stands for an error that the Windows build
// reports in FormatMessage's words (which differ between Windows versions and Wine), and some
// errors are other ones there: a directory opened as a file is "access denied", a file in the
// place of a directory is "not found".
#include "system/Errors.h"

#include <cerrno>
#include <string>

namespace testkit {

struct TRow {
    const char* linuxText;
    int linuxError;
    int windowsError;
};

inline constexpr TRow Rows[] = {
    {"No such file or directory", ENOENT, ENOENT},
    {"Permission denied", EACCES, EACCES},
    {"Is a directory", EISDIR, EACCES},
    {"Not a directory", ENOTDIR, ENOENT},
    {"File exists", EEXIST, EEXIST},
    {"Cannot allocate memory", ENOMEM, ENOMEM},
    {"Invalid argument", EINVAL, EINVAL},
    {"File too large", EFBIG, EFBIG},
    {"File name too long", ENAMETOOLONG, ENAMETOOLONG},
};

// `message` as this system gives it: on Windows in its words, and with the paths in it written
// with "\", as the system makes a path absolute
inline std::string Sys(std::string message)
{
#ifdef _WIN32
    for (char& c : message)
        if (c == '/')
            c = '\\';
    for (const TRow& row : Rows) {
        const std::string from = row.linuxText;
        for (size_t at = message.find(from); at != std::string::npos; at = message.find(from, at)) {
            const std::string to = vardolin::SysErrorMessage(row.windowsError);
            message.replace(at, from.size(), to);
            at += to.size();
        }
    }
#endif
    return message;
}

}  // namespace testkit
