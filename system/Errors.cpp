/*
 * Builds the texts of errors: a system error number, a picture over the pixel limit, a pattern
 * with values filled in, or a caught exception becomes a string. The two-value Format fills its
 * placeholders left to right, and the exception form of ReportText passes its text on to the
 * string form for the closing full stop. Relative paths are also made absolute here.
 */
#include "system/Errors.h"

#include "system/SystemFiles.h"

#include <cmath>
#include <string>

namespace vardolin {

std::string SysErrorMessage(int errnum) { return SysErrorText(errnum); }

namespace {

// "16384 x 16384 pixels" for a square number, else "1000000 pixels"
std::string PixelCountText(uint64_t pixels)
{
    // The double can round a large count, so the root may be one off; the loops settle it to the
    // floor. 2000000 gives 1414, whose square is 1999396, so the plain count is returned.
    uint64_t side = uint64_t(std::sqrt(double(pixels)));
    while (side * side > pixels)
        --side;
    while ((side + 1) * (side + 1) <= pixels)
        ++side;
    if (side * side == pixels)
        return std::to_string(side) + " x " + std::to_string(side) + " pixels";
    return std::to_string(pixels) + " pixels";
}

}  // namespace

EPixelLimit::EPixelLimit(uint64_t width, uint64_t height, uint64_t limit)
    : ELimitExceeded("The picture is " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels, larger than the largest that is opened, " + PixelCountText(limit)),
      width_(width), height_(height), limit_(limit)
{
}

namespace {

// replaces the first "%s" or "%d" after `from` with `value`; returns the position after it
size_t FillOne(std::string& s, size_t from, const std::string& value)
{
    for (size_t i = from; i + 1 < s.size(); ++i) {
        if (s[i] == '%' && (s[i + 1] == 's' || s[i + 1] == 'd')) {
            s.replace(i, 2, value);
            // Resuming after the inserted text keeps a "%s" inside the first value from being
            // filled by the second.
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
    // Letters, digits and UTF-8 bytes sort above '.'; without the cast, a signed char would make
    // the latter negative.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

std::string ReportText(std::exception_ptr failure)
{
    // Rethrowing recovers the type, so failure must not be null. bad_alloc precedes its base,
    // std::exception, to keep its own wording.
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
#ifdef _WIN32
    return SysFullPath(path);
#else
    if (IsAbsolutePath(path))
        return path;
    std::string cwd = SysCurrentDirectory();
    if (path.empty())
        return cwd;
    if (cwd.empty() || !IsPathDelimiter(cwd.back()))
        cwd += PathDelim;
    return cwd + path;
#endif
}

}  // namespace vardolin
