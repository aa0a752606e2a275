/*
 * Of records what the file system reports for a path; Unchanged records it afresh and compares.
 */
#include "OpenedFile.h"

#include "FileName.h"

#include <QFileInfo>

TOpenedFile TOpenedFile::Of(const std::string& path)
{
    TOpenedFile file;
    file.path = path;
    const QFileInfo info(DecodeFileName(path));
    if (info.exists()) {
        file.regular = info.isFile();
        file.size = info.size();
        file.modified = info.lastModified();
    }
    return file;
}

bool TOpenedFile::Unchanged() const
{
    // A file absent when recorded keeps size -1, so it never counts as unchanged, even if still
    // absent.
    if (path.empty() || size < 0)
        return false;
    const TOpenedFile now = Of(path);
    return regular && now.regular && now.size == size && now.modified == modified;
}
