#pragma once
// EJPEG: a JPEG file that libjpeg cannot read, "JPEG error #%d" with libjpeg's message code
// (the 6b numbering of jerror.h: 53 no start-of-image marker, 42 empty input, ...).

#include "system/Errors.h"

#include <string>

namespace vardolin {

class EJPEG : public EInvalidGraphic {
public:
    explicit EJPEG(int code) : EInvalidGraphic("JPEG error #" + std::to_string(code)), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

}  // namespace vardolin
