#pragma once
// TOpenedFile: a file's identity at one moment (its size and modification time), to tell later
// whether it is still the file that was read then.

#include <QDateTime>

#include <string>

// The file a picture was opened from, as it was then: the export cuts that file again, and only
// while its size and modification time are those it had when it was opened.
struct TOpenedFile {
    std::string path;  // bytes, as the load took it
    bool regular = false;  // an ordinary file (links followed), which can be read again
    qint64 size = -1;
    QDateTime modified;

    static TOpenedFile Of(const std::string& path);
    bool Unchanged() const;
};
