#include "SavePieces.h"

#include "BmpWriter.h"
#include "system/Errors.h"
#include "system/FileStream.h"
#include "PngWriter.h"
#include "system/SystemFiles.h"
#include "WholeFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <exception>

namespace vardolin {

namespace {

bool DirectoryExists(const std::string& name)
{
    return SysPathKind(name) == TPathKind::Directory;
}

// up to the last delimiter, which a root keeps ("/a" gives "/"); empty when there is none
std::string ParentOf(const std::string& name)
{
    std::string parent = name.substr(0, FileNameStart(name));
    if (!parent.empty() && !IsPathRoot(parent))
        parent.pop_back();
    return parent;
}

// Each run of delimiters as one ("out//a//b" is "out/a/b", as file managers take it), and none at
// the end but the root's. On Windows a name that starts with two ("\\server\share") keeps them.
std::string SingleDelimiters(const std::string& name)
{
    std::string single;
    single.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const bool leadingPair = PathDelim == '\\' && i == 1 && IsPathDelimiter(name[0]);
        if (IsPathDelimiter(name[i]) && !single.empty() && IsPathDelimiter(single.back()) && !leadingPair)
            continue;
        single += name[i];
    }
    if (single.size() > 1 && IsPathDelimiter(single.back()) && !IsPathRoot(single))
        single.pop_back();
    return single;
}

[[noreturn]] void CannotCreateDirectory(const std::string& name, int error)
{
    throw EInOutError(Format("Cannot create directory \"%s\". %s", ExpandFileName(name), SysErrorMessage(error)));
}

// Room below the system's limit for what is written inside the directory: "/" and the longest
// name there, a piece's hidden temporary file (".bottomright.png.PID-SERIAL.tmp", 40 bytes at most).
constexpr size_t kRoomForNames = 64;

// A name that the system cannot take is refused before any level is made (the outer levels of
// one beyond the limit would be made one by one until the system said "File name too long").
void RefuseTooLong(const std::string& name)
{
#ifdef _WIN32
    // without a long-path manifest, Windows takes full paths of MAX_PATH (260) UTF-16 units with
    // the closing zero, counted here from the UTF-8 bytes (four of them are two units)
    constexpr size_t kPathMax = 260, kNameMax = 255;
    size_t units = 0;
    for (const char c : SysFullPath(name)) {
        if ((uint8_t(c) & 0xC0) != 0x80)
            ++units;  // a character begins
        if ((uint8_t(c) & 0xF8) == 0xF0)
            ++units;  // beyond the first plane: a surrogate pair
    }
    const bool pathTooLong = units + kRoomForNames >= kPathMax;
#else
    // Linux measures the name as it is passed, a relative one too (PATH_MAX with the closing zero)
    constexpr size_t kPathMax = PATH_MAX, kNameMax = NAME_MAX;
    const bool pathTooLong = name.size() + kRoomForNames >= kPathMax;
#endif
    size_t longest = 0;
    for (size_t start = 0, i = 0; i <= name.size(); ++i)
        if (i == name.size() || IsPathDelimiter(name[i])) {
            longest = std::max(longest, i - start);
            start = i + 1;
        }
    if (pathTooLong || longest > kNameMax)
        CannotCreateDirectory(name, ENAMETOOLONG);
}

void CreateLevels(const std::string& name)
{
    // The root ends an absolute name (on Windows a drive or a network share too); an empty name
    // is the current directory, which a relative name is created against. Short relative names
    // ("o", "ab") are looked at like any other.
    if (IsPathRoot(name))
        return;
    if (DirectoryExists(name))
        return;
    const std::string parent = ParentOf(name);
    if (parent == name)
        return;
    CreateLevels(parent);
    if (SysMakeDirectory(name) != 0) {
        const int error = errno;
        if (error == EEXIST && DirectoryExists(name))
            return;  // made by someone else meanwhile
        // at once, so that no piece is written into a directory that is not there
        CannotCreateDirectory(name, error);
    }
}

}  // namespace

void ForceDirectories(const std::string& directory)
{
    if (directory.empty())
        throw EInOutError("Unable to create directory");
    const std::string name = SingleDelimiters(directory);
    RefuseTooLong(name);
    CreateLevels(name);
}

std::string PieceFileName(TPieceKind kind, TPieceFileFormat format)
{
    return format == pffPng ? std::string(PieceName(kind)) + ".png" : std::string(PieceFileName(kind));
}

std::string PieceFilePath(const std::string& directory, TPieceKind kind, TPieceFileFormat format)
{
    // plain concatenation: "dir/" gives "dir//top.bmp", which the system takes as "dir/top.bmp"
    return directory + PathDelim + PieceFileName(kind, format);
}

void SavePieces(const std::string& directory, std::span<const TBitmap* const> pieces,
                const std::shared_ptr<const TPixelAllocator>& memory)
{
    for (size_t k = 0; k < pieces.size() && k < MaxPieceCount; ++k) {
        const TPieceKind kind = TPieceKind(k);
        const TBitmap* piece = pieces[k];
        if (!piece)
            continue;  // a preview that no cut has filled
        // a piece that cannot be written at all fails before its file is touched; one whose
        // writing fails leaves the old file as it was
        const TBmpFile file = BuildBmp(*piece, memory);
        WriteWholeFile(PieceFilePath(directory, kind), [&file](TFileStream& stream) { WriteBmp(stream, file); });
    }
}

uint64_t PngPiecesMemoryBytes(const TSampleFormat& format, const std::vector<TPieceRect>& rects)
{
    uint64_t total = 0;
    for (const TPieceRect& r : rects) {
        const uint64_t bytes = PngPieceMemoryBytes(format, r.rect);
        total = bytes > UINT64_MAX - total ? UINT64_MAX : total + bytes;
    }
    return total;
}

std::vector<TEncodedPngPiece> EncodePngPieces(const TExactSamples& samples, const std::vector<TPieceRect>& rects,
                                              TThreadBudget* threads, const TPixelAllocator& memory)
{
    if (!memory.Admits(PngPiecesMemoryBytes(samples.Format(), rects)))
        throw EOutOfResources(SysErrorMessage(ENOMEM));
    // the largest first, so that the threads end together; a failure is kept with its piece
    std::vector<TEncodedPngPiece> encoded(rects.size());
    std::vector<std::exception_ptr> failures(rects.size());
    std::vector<size_t> order(rects.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        encoded[i].kind = rects[i].kind;
    }
    const auto area = [&rects](size_t i) {
        const TRect& r = rects[i].rect;
        return r.Width() > 0 && r.Height() > 0 ? uint64_t(r.Width()) * uint64_t(r.Height()) : 0;
    };
    std::stable_sort(order.begin(), order.end(), [&area](size_t a, size_t b) { return area(a) > area(b); });
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t k = next++; k < order.size(); k = next++) {
            const size_t i = order[k];
            try {
                encoded[i].bytes = EncodePngPiece(samples, rects[i].rect, memory);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    const size_t busy = size_t(std::count_if(order.begin(), order.end(), [&area](size_t i) { return area(i) > 0; }));
    RunWithHelpers(threads, busy > 1 ? unsigned(busy - 1) : 0, work);
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return encoded;
}

void SavePngPieces(const std::string& directory, const std::vector<TEncodedPngPiece>& pieces)
{
    for (const TEncodedPngPiece& piece : pieces)
        WriteWholeFile(PieceFilePath(directory, piece.kind, pffPng), piece.bytes);
}

}  // namespace vardolin
