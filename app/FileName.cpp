/*
 * Converts file names between the system's bytes and Qt strings, and asks the system about files
 * in terms of those strings. DecodeFileName escapes the bytes that are not UTF-8, and
 * EncodeFileName restores them. On systems other than Windows the queries encode the path before
 * each system call and decode the names that come back, so an escaped name still reaches its file;
 * on Windows most of them go through Qt instead. DisplayFileName is for showing only, as its
 * result no longer leads back to the bytes.
 */
#include "FileName.h"

#include "system/SystemFiles.h"

#include <QByteArrayView>

#include <cerrno>

#include <algorithm>

#ifdef _WIN32
#include <QDir>
#include <QFileInfo>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Byte 0xC8 becomes U+F7C8, and subtracting the base gives the byte back.
constexpr char16_t EscapeBase = 0xF700;  // + byte, for bytes 0x80..0xFF

// Bytes below 0x80 are never escaped, so U+F700..U+F77F remain ordinary characters.
bool IsEscape(char32_t c) { return c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF; }

// The length of the valid UTF-8 sequence at the start of `s` (1..4) and its code point; 0 when
// the bytes there are not one (a stray continuation byte, a cut or overlong sequence, a surrogate,
// beyond U+10FFFF).
int Utf8Sequence(std::string_view s, char32_t& code)
{
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    // `s` must not be empty; the loop in DecodeFileName sees to that.
    const unsigned char lead = b(0);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    int length;
    // The smallest code point that needs this length. The bytes C0 AF would give 0x2F, which is
    // below 0x80, and are refused as overlong.
    char32_t min;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the name
    // is not read past it.
    if (s.size() < size_t(length))
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((b(size_t(i)) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: D0 91 gives 0x10, then 0x10 << 6 | 0x11 = 0x411.
        code = code << 6 | (b(size_t(i)) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

QString DecodeFileName(std::string_view bytes)
{
    QString name;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
    name.reserve(qsizetype(bytes.size()));
    while (!bytes.empty()) {
        char32_t code = 0;
        const int length = Utf8Sequence(bytes, code);
        // `code` means something only when the length is not 0, as a refused sequence may leave a
        // partial value in it.
        if (length > 0 && !IsEscape(code)) {
            name.append(QString::fromUcs4(&code, 1));
            bytes.remove_prefix(size_t(length));
            continue;
        }
        // a byte outside valid UTF-8, or one of a real U+F780..U+F7FF: each byte escaped
        const int escaped = length > 0 ? length : 1;
        // A real U+F780, bytes EF 9E 80, becomes three escapes; kept as one character it would be
        // encoded as the single byte 80. After an invalid byte only that byte is consumed, so
        // decoding resumes at the very next one.
        for (int i = 0; i < escaped; ++i)
            name.append(QChar(char16_t(EscapeBase + static_cast<unsigned char>(bytes[size_t(i)]))));
        bytes.remove_prefix(size_t(escaped));
    }
    return name;
}

std::string EncodeFileName(const QString& name)
{
    std::string bytes;
    bytes.reserve(size_t(name.size()));
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t code = name[i].unicode();
        // A pair is joined into one code point, and the increment steps over its low half. Encoded
        // separately, the halves would give six bytes that are not UTF-8.
        if (QChar::isHighSurrogate(code) && i + 1 < name.size() && name[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(char16_t(code), name[++i].unicode());
        // Must come before the UTF-8 branches, or U+F7C8 would be written as EF 9F 88 instead of
        // the byte C8.
        if (IsEscape(code)) {
            bytes.push_back(static_cast<char>(code - EscapeBase));
        } else if (code < 0x80) {
            bytes.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            // U+0411 gives 0xC0 | 0x10 = D0, then 0x80 | 0x11 = 91.
            bytes.push_back(static_cast<char>(0xC0 | code >> 6));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            // (a lone surrogate, which no system name holds, is written as its three bytes)
            bytes.push_back(static_cast<char>(0xE0 | code >> 12));
            bytes.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | code >> 18));
            bytes.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return bytes;
}

QString DisplayFileName(const QString& name)
{
    QString shown = name;
    // One character replaces one, so the length stays, but different names may come out alike.
    for (QChar& c : shown)
        if (IsEscape(c.unicode()))
            c = QChar(QChar::ReplacementCharacter);
    return shown;
}

bool QtListsFileName(std::string_view bytes)
{
    // the very test that Qt's directory listing applies
    return QByteArrayView(bytes.data(), qsizetype(bytes.size())).isValidUtf8();
}

bool IsOrdinaryFile(const QString& path, qint64* size)
{
#ifdef _WIN32
    const QFileInfo info(path);
    if (size)
        *size = info.size();
    return info.isFile();
#else
    struct stat st;
    // `size` is left untouched here when the path cannot be read or is not an ordinary file.
    if (::stat(EncodeFileName(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = qint64(st.st_size);
    return true;
#endif
}

bool IsDirectory(const QString& path)
{
#ifdef _WIN32
    return QFileInfo(path).isDir();
#else
    struct stat st;
    return !path.isEmpty() && ::stat(EncodeFileName(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

QString CurrentDirectory()
{
#ifdef _WIN32
    return QDir::currentPath();
#else
    // getcwd, whose bytes Qt's own currentPath would turn into U+FFFD where they are not UTF-8
    std::string path(256, '\0');
    // ERANGE means the buffer is too small, so it doubles: 256, 512, 1024. Any other error ends
    // with an empty string.
    while (::getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE)
            return QString();
        path.resize(path.size() * 2);
    }
    // Cuts off the unused zeros of the buffer, which would otherwise be decoded as part of the
    // name.
    path.resize(std::char_traits<char>::length(path.c_str()));
    return DecodeFileName(path);
#endif
}

bool SetCurrentDirectory(const QString& path)
{
    return vardolin::SysChangeDirectory(EncodeFileName(path)) == 0;
}

std::vector<TUnlistedName> UnlistedNames(const QString& folder)
{
    std::vector<TUnlistedName> names;
#ifdef _WIN32
    (void)folder;
#else
    const std::string path = EncodeFileName(folder);
    DIR* dir = ::opendir(path.c_str());
    // A folder that cannot be opened gives the same empty list as one without such names.
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        // Copied at once, since the entry is good only until the next readdir.
        const std::string name = entry->d_name;
        // The test for a leading dot also drops "." and "..".
        if (name.empty() || name[0] == '.' || QtListsFileName(name))
            continue;
        struct stat st;
        // The raw bytes are used, not the decoded name, because the system knows the file only by
        // them.
        if (::stat((path + "/" + name).c_str(), &st) != 0)
            continue;  // a broken link
        // Folders and special files are listed too; the flags let the caller choose.
        names.push_back({DecodeFileName(name), S_ISDIR(st.st_mode), S_ISREG(st.st_mode), qint64(st.st_size),
                         qint64(st.st_mtime)});
    }
    ::closedir(dir);
    // readdir promises no order, so sorting keeps the list the same from one reading to the next.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
#endif
    return names;
}
