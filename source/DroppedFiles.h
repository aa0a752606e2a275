#pragma once
// What a drop onto the window opens: of the paths dropped, the first; a folder gives the first of
// its files, in name order, that the open dialog lists under all pictures (.jpg, .jpeg, .bmp,
// .png, any case), else simply its first file; hidden files (".name") are passed over as the
// dialog passes them over. The path chosen is loaded as if the open dialog had chosen it.

#include <string>
#include <vector>

namespace vardolin {

// "" when nothing was dropped or the folder holds no file
std::string DroppedPicture(const std::vector<std::string>& paths);

}  // namespace vardolin
