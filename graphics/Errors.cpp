/*
 * Turns failures into text for a user, fills message patterns and makes file names absolute. A
 * caught exception gets its message by type in one ReportText, which passes it to the string
 * overload for the closing period. No state is kept between calls.
 */
#include "Errors.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace vardolin {

std::string SysErrorMessage(int errnum)
{
    char buf[256];
    // the GNU strerror_r returns its own pointer, the XSI one an int: take whichever we got
    auto r = strerror_r(errnum, buf, sizeof buf);
    std::string text;
    if constexpr (std::is_same_v<decltype(r), char*>)
        text = r ? r : "";
    else
        text = (r == 0) ? buf : "";
    // Trailing periods go too, so the text can stand inside a longer sentence or get its period
    // from ReportText.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                             text.back() == '.' || text.back() == '\t'))
        text.pop_back();
    return text;
}

namespace {

// replaces the first "%s" or "%d" after `from` with `value`; returns the position after it
size_t FillOne(std::string& s, size_t from, const std::string& value)
{
    for (size_t i = from; i + 1 < s.size(); ++i) {
        if (s[i] == '%' && (s[i + 1] == 's' || s[i + 1] == 'd')) {
            s.replace(i, 2, value);
            return i + value.size();
        }
    }
    return s.size();
}

}  // namespace

std::string Format(const char* pattern, const std::string& a)
{
    std::string s = pattern;
    FillOne(s, 0, a);
    return s;
}

std::string Format(const char* pattern, const std::string& a, const std::string& b)
{
    std::string s = pattern;
    // The second search starts after the inserted text, so a "%s" within `a` is not taken for the
    // place of `b`.
    size_t p = FillOne(s, 0, a);
    FillOne(s, p, b);
    return s;
}

std::string Format(const char* pattern, int a, const std::string& b)
{
    return Format(pattern, std::to_string(a), b);
}

std::string ReportText(const std::string& message)
{
    // Without the cast, the last byte of a UTF-8 character (0x80 or more) would be negative where
    // char is signed and get no period. Endings such as '.', '!' and ')' are not above '.' and
    // stay as they are.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

std::string ReportText(std::exception_ptr failure)
{
    // `failure` must not be null. std::bad_alloc derives from std::exception, so its handler has
    // to stand first.
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        return ReportText(e.Message());
    } catch (const std::bad_alloc&) {
        return ReportText("Out of memory");
    } catch (const std::exception& e) {
        return ReportText(e.what());
    } catch (...) {
        return ReportText("Unknown error");
    }
}

std::string ExpandFileName(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    std::string cwd;
    if (char* d = getcwd(nullptr, 0)) {
        cwd = d;
        free(d);
    }
    if (path.empty())
        return cwd;
    // "a.bmp" in "/" gives "/a.bmp" without a doubled slash; ".." parts are not resolved.
    if (cwd.empty() || cwd.back() != '/')
        cwd += '/';
    return cwd + path;
}

}  // namespace vardolin
