#include "PngInflater.h"

#include "PngErrors.h"

#include <algorithm>

namespace vardolin {

TPngInflater::TPngInflater(uint64_t total, TPngBlockPipe& out) : total_(total), out_(out)
{
    int rc = inflateInit(&z_);
    if (rc != Z_OK)
        throw EPNGZLIBError(rc);
}

TPngInflater::~TPngInflater() { inflateEnd(&z_); }

void TPngInflater::Feed(const uint8_t* data, size_t count)
{
    if (ended_)
        return;
    const uint64_t before = consumed_;
    z_.next_in = const_cast<Bytef*>(data);
    size_t left = count;
    while (left > 0) {
        // zlib counts in 32 bits
        uInt in = uInt(std::min<size_t>(left, size_t(1) << 30));
        z_.avail_in = in;
        while (z_.avail_in > 0) {
            int rc;
            if (produced_ < total_) {
                size_t room = size_t(std::min<uint64_t>(out_.Space(), total_ - produced_));
                z_.next_out = out_.End();
                z_.avail_out = uInt(room);
                rc = inflate(&z_, Z_NO_FLUSH);
                size_t made = room - z_.avail_out;
                out_.Added(made);
                produced_ += made;
                consumed_ = before + (count - left) + (in - z_.avail_in);
                if (out_.Space() == 0 || produced_ == total_)
                    out_.Submit();
            } else {
                // the picture is whole: what follows may only end the stream, never add bytes
                uint8_t spare[64];
                z_.next_out = spare;
                z_.avail_out = sizeof spare;
                rc = inflate(&z_, Z_NO_FLUSH);
                consumed_ = before + (count - left) + (in - z_.avail_in);
                if (z_.avail_out != sizeof spare)
                    throw EPNGZLIBError(Z_DATA_ERROR);
            }
            if (rc == Z_STREAM_END) {
                ended_ = true;
                consumed_ = before + count;
                out_.Submit();
                return;
            }
            if (rc != Z_OK)
                throw EPNGZLIBError(rc == Z_NEED_DICT ? Z_DATA_ERROR : rc);
        }
        left -= in;
    }
    consumed_ = before + count;
}

void TPngInflater::Finish()
{
    out_.Submit();
    out_.Drain();
}

}  // namespace vardolin
