/*
 * Reduces a drop to the one path to load. Only the first path counts: a folder is scanned, without
 * descending into subfolders, for its best candidate, and anything else is passed through
 * unchecked.
 */
#include "DroppedFiles.h"

#include "Picture.h"
#include "system/SystemFiles.h"

#include <algorithm>
#include <filesystem>

namespace vardolin {

namespace {

bool IsListedPicture(const std::string& name)
{
    std::string ext = TPicture::ExtensionOf(name);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == "jpg" || ext == "jpeg" || ext == "bmp" || ext == "png";
}

std::string FirstFileIn(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads keep a folder that cannot be read from throwing: the loop ends, and
    // the names gathered so far, perhaps none, decide the result.
    for (fs::directory_iterator it(SysFsPath(folder), error), end; !error && it != end; it.increment(error)) {
        const std::string name = SysFsString(it->path().filename());
        std::error_code ignored;
        if (!name.empty() && name[0] != '.' && !it->is_directory(ignored))
            names.push_back(name);
    }
    if (names.empty())
        return "";
    // Directory order is unspecified, so sorting makes the choice repeatable. It compares bytes:
    // "B.png" comes before "a.png".
    std::sort(names.begin(), names.end());
    const auto picture = std::find_if(names.begin(), names.end(), IsListedPicture);
    const std::string& chosen = picture != names.end() ? *picture : names.front();
    return SysFsString(SysFsPath(folder) / SysFsPath(chosen));
}

}  // namespace

std::string DroppedPicture(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return "";
    if (SysPathKind(paths.front()) == TPathKind::Directory)
        return FirstFileIn(paths.front());
    // a file, or a name that is gone: the load reports it as the open dialog's choice would be
    return paths.front();
}

}  // namespace vardolin
