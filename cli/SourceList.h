#pragma once
// The sources of a batch beyond the command line's own: lists of names read from files or from
// standard input (--files-from, -0), and the share of one machine of many (--shard K/N).

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace vardolin {

class TSourceList {
public:
    // The names of a list's text: NUL-separated when `nul`, else one a line (a "\r" before the
    // "\n" belongs to the line's end, as a list written on Windows has it). Empty names are
    // passed over; every other byte is the name's, blanks and a leading "-" included.
    static std::vector<std::string> Split(const std::string& text, bool nul);

    // The list in the file `fileName` ("-": `in`, standard input), split as above. A file that
    // cannot be read throws the core's error ("Cannot open file ..."); a named pipe is read once
    // its writer comes.
    static std::vector<std::string> Read(const std::string& fileName, bool nul, std::istream& in);

    // The positions in a list of `size` names, sorted byte by byte so that every machine given
    // the same names agrees, of shard `index` of `count`: every count-th from the index-th. The
    // shards 0 .. count - 1 together hold each position once.
    static std::vector<size_t> Shard(size_t size, int index, int count);
};

}  // namespace vardolin
