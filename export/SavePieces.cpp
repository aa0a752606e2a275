#include "SavePieces.h"

#include "BmpWriter.h"
#include "system/Errors.h"
#include "system/FileStream.h"
#include "PngWriter.h"
#include "system/SystemFiles.h"
#include "WholeFile.h"

#include <cerrno>

namespace vardolin {

namespace {

bool DirectoryExists(const std::string& name)
{
    return SysPathKind(name) == TPathKind::Directory;
}

// up to and including the last delimiter; empty when there is none
std::string ParentOf(const std::string& name)
{
    return name.substr(0, FileNameStart(name));
}

void CreateLevels(std::string name)
{
    if (name.size() > 1 && IsPathDelimiter(name.back()))
        name.pop_back();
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
        throw EInOutError(Format("Cannot create directory \"%s\". %s", ExpandFileName(name),
                                 SysErrorMessage(error)));
    }
}

}  // namespace

void ForceDirectories(const std::string& directory)
{
    if (directory.empty())
        throw EInOutError("Unable to create directory");
    CreateLevels(directory);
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

void SavePieces(const std::string& directory, std::span<const TBitmap* const> pieces)
{
    for (size_t k = 0; k < pieces.size() && k < MaxPieceCount; ++k) {
        const TPieceKind kind = TPieceKind(k);
        const TBitmap* piece = pieces[k];
        if (!piece)
            continue;  // a preview that no cut has filled
        // a piece that cannot be written at all fails before its file is touched; one whose
        // writing fails leaves the old file as it was
        const TBmpFile file = BuildBmp(*piece);
        WriteWholeFile(PieceFilePath(directory, kind), [&file](TFileStream& stream) { WriteBmp(stream, file); });
    }
}

void SavePngPieces(const std::string& directory, const TStraightColours& colours,
                   const std::vector<TPieceRect>& rects)
{
    for (const TPieceRect& r : rects) {
        // encoded whole before its file is touched, then replacing it whole or not at all
        const std::vector<uint8_t> bytes = EncodePngPiece(colours, r.rect);
        WriteWholeFile(PieceFilePath(directory, r.kind, pffPng), bytes);
    }
}

}  // namespace vardolin
