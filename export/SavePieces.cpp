#include "SavePieces.h"
