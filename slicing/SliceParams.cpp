#include "SliceParams.h"

namespace vardolin {

const char* PieceFileName(TPieceKind kind)
{
    static const char* const names[PieceCount] = {"topleft.bmp", "top.bmp", "topright.bmp", "left.bmp",
                                                  "right.bmp", "bottomleft.bmp", "bottom.bmp", "bottomright.bmp"};
    return names[kind];
}

}  // namespace vardolin
