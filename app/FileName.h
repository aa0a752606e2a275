#pragma once
// File names between the system, where a path is bytes, and Qt's strings. A name whose bytes are
// not UTF-8 (a CP1251 name from an old disk) must survive the trip both ways: each byte that is
// not part of valid UTF-8 travels as a character of its own, U+F780 + (byte - 0x80), from the
// Private Use Area (lone surrogates would be lost on the way through QUrl, which the file dialog
// uses). The bytes of a real U+F780..U+F7FF in a name travel the same way, so every byte string
// comes back unchanged. (A name that Qt itself lists reaches us in Qt's decoding, so a real
// U+F780..U+F7FF in it, which no system writes, would be read as an escape.)

#include <QString>

#include <string>
#include <string_view>
#include <vector>

// the bytes of a path as a string: UTF-8 decoded, the rest escaped
QString DecodeFileName(std::string_view bytes);
// the bytes again: UTF-8, each escape its byte
std::string EncodeFileName(const QString& name);
// the name as a user reads it: each escaped byte shown as U+FFFD
QString DisplayFileName(const QString& name);
// Whether `path` (as DecodeFileName gives it) names an ordinary file, links followed; its size in
// bytes goes to `size`.
bool IsOrdinaryFile(const QString& path, qint64* size = nullptr);
// Whether `path` names a directory, links followed (relative: against the current directory).
bool IsDirectory(const QString& path);
// the process's current directory, and moving it, in names of this codec ("" when it has gone)
QString CurrentDirectory();
bool SetCurrentDirectory(const QString& path);

// A name of a folder that Qt's own listing leaves out (it is not UTF-8), with what the system says
// of what it names, links followed.
struct TUnlistedName {
    QString name;  // escaped
    bool directory = false;
    bool ordinary = false;  // an ordinary file
    qint64 size = 0;
    qint64 modified = 0;  // seconds since the epoch
};
// those of `folder`, hidden ones (a leading ".") left out, sorted; none on Windows, where Qt lists
// every name
std::vector<TUnlistedName> UnlistedNames(const QString& folder);

// whether Qt's own listing shows this name (it passes over names that are not valid UTF-8)
bool QtListsFileName(std::string_view bytes);
