#pragma once
// The error kinds of the program. Every error is an exception with a message; the window's error
// report shows the message as it stands (plus the full-stop rule), the command-line slicer prints it.
// Messages are byte strings in the locale's encoding (UTF-8), paths inside them as the user gave them.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace vardolin {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// the system cannot make a bitmap of that size (too large, negative)
class EOutOfResources : public Exception { using Exception::Exception; };
// a drawing surface is not available
class EInvalidOperation : public Exception { using Exception::Exception; };
// a file's content is not what its reader accepts ("Bitmap image is not valid", ...)
class EInvalidGraphic : public Exception { using Exception::Exception; };
// a graphic that cannot become a bitmap ("Cannot assign a TIcon to a TBitmap")
class EConvertError : public Exception { using Exception::Exception; };
// a system call failed with an error code ("System Error.  Code: %d.\r\n%s")
class EOSError : public Exception { using Exception::Exception; };
// "Unable to create directory", "Cannot create directory ..."
class EInOutError : public Exception { using Exception::Exception; };

// A file refused by a limit of ours on the work its load may take (a JPEG's scans), not for a
// fault of the file: nothing of it is kept, as if it had never loaded.
class ELimitExceeded : public Exception { using Exception::Exception; };

// A picture whose header states more pixels than a load may decode (TLimitOptions::MaxPixels).
// The size and the limit travel with it, for a caller that names the limit its own way (the
// command line's --max-pixels).
class EPixelLimit : public ELimitExceeded {
public:
    EPixelLimit(uint64_t width, uint64_t height, uint64_t limit);
    uint64_t Width() const { return width_; }
    uint64_t Height() const { return height_; }
    uint64_t Limit() const { return limit_; }

private:
    uint64_t width_, height_, limit_;
};

// A file that cannot be opened, created, read or written. Where the system gave a reason, its
// error code and the file concerned travel with it, for a report that can say more than the
// window's message ("Stream write error" names neither).
class EStreamError : public Exception {
public:
    explicit EStreamError(const std::string& message, int osError = 0, std::string fileName = {})
        : Exception(message), osError_(osError), fileName_(std::move(fileName))
    {
    }
    int OSError() const { return osError_; }  // errno; 0 when none is known
    const std::string& FileName() const { return fileName_; }

private:
    int osError_;
    std::string fileName_;
};
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };    // "Cannot open file ..."
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };  // "Cannot create file ..."
class EReadError : public EStreamError { using EStreamError::EStreamError; };     // "Stream read error"
class EWriteError : public EStreamError { using EStreamError::EStreamError; };    // "Stream write error"

// The error report's text for a message: a full stop added when the message is not empty and its
// last byte's code is above that of "." (so "...(.gif)" and "Done." stay as they are, "abc" becomes
// "abc."; a multi-byte UTF-8 character ends in a byte above it).
std::string ReportText(const std::string& message);

// The error report's text for whatever was caught, the full-stop rule applied: an Exception's
// message; "Out of memory" for std::bad_alloc; another std::exception's what(); "Unknown error"
// for anything that is not a std::exception. The window's report and vardolin-slice both show this.
std::string ReportText(std::exception_ptr failure);

// The system's text for an errno value, without trailing blanks, line breaks or dots
// ("No such file or directory").
std::string SysErrorMessage(int errnum);

// "%s" and "%d" filled in order; only what the messages of this program need.
std::string Format(const char* pattern, const std::string& a);
std::string Format(const char* pattern, const std::string& a, const std::string& b);
std::string Format(const char* pattern, int a, const std::string& b);

// The path made absolute against the current directory; no other change (on Windows as the
// system makes it: against the drive's current directory too, "/" written as "\").
std::string ExpandFileName(const std::string& path);

}  // namespace vardolin
