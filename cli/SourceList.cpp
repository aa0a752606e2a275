/*
 * Turns a list's bytes, from a file or the given stream, into source names, and picks one shard's
 * positions by stride; nothing is kept between calls.
 */
#include "SourceList.h"

#include "system/Errors.h"
#include "system/FileStream.h"
#include "system/MemoryCeiling.h"

#include <cerrno>
#include <cstdint>
#include <iterator>

namespace vardolin {

std::vector<std::string> TSourceList::Split(const std::string& text, bool nul)
{
    std::vector<std::string> names;
    const char separator = nul ? '\0' : '\n';
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        size_t last = end;
        // Just one "\r" goes, and not under `nul`: "a\r\n" gives "a", while a line of "\r" alone
        // becomes empty and is dropped below.
        if (!nul && last > start && text[last - 1] == '\r')
            --last;
        if (last > start)
            names.push_back(text.substr(start, last - start));
        // After a last name without a separator this is size + 1, which ends the loop.
        start = end + 1;
    }
    return names;
}

std::vector<std::string> TSourceList::Read(const std::string& fileName, bool nul, std::istream& in)
{
    std::string text;
    if (fileName == "-") {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        // process substitution, <(find ...), names a pipe: it is read once its writer comes
        TFileStream stream(fileName, TFileStream::fmOpenReadWaiting);
        std::vector<uint8_t> bytes;
        // a list of millions of names is some hundred megabytes: within the ceiling of one bitmap
        if (!stream.ReadAll(bytes, DefaultMemoryCeiling()))
            throw EOutOfResources(SysErrorMessage(ENOMEM));
        text.assign(bytes.begin(), bytes.end());
    }
    return Split(text, nul);
}

std::vector<size_t> TSourceList::Shard(size_t size, int index, int count)
{
    std::vector<size_t> positions;
    // `count` must be above 0, or `i` never advances. Size 7, index 1, count 3 gives 1 and 4; an
    // index of 7 or more gives none.
    for (size_t i = size_t(index); i < size; i += size_t(count))
        positions.push_back(i);
    return positions;
}

}  // namespace vardolin
