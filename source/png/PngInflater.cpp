/*
 * Takes compressed bytes in pieces of any size and inflates them straight into the pipe's current
 * block, so no buffer lies between. Feed hands each piece to the engine chosen in the constructor;
 * both engines cap the output room at what is left of total_ and submit a block when it is full or
 * the picture is whole. Past that point output goes to a small spare buffer, where a single byte
 * counts as an error. Finish comes after the last Feed.
 */
#include "PngInflater.h"

#include "PngErrors.h"

#include <algorithm>

#ifdef VARDOLIN_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace vardolin {

#ifdef VARDOLIN_HAVE_ISAL
// The two header bytes are collected here because a Feed may end between them.
struct TPngInflater::TIsal {
    inflate_state state;
    uint8_t header[2] = {0, 0};
    size_t headerSeen = 0;
};
#else
// Still a complete type, which the unique_ptr needs in order to destroy it.
struct TPngInflater::TIsal {};
#endif

bool InflateEngineAvailable(TInflateEngine engine)
{
#ifdef VARDOLIN_HAVE_ISAL
    return engine == ieZlib || engine == ieIsal;
#else
    return engine == ieZlib;
#endif
}

TInflateEngine FastestInflateEngine() { return InflateEngineAvailable(ieIsal) ? ieIsal : ieZlib; }

// An engine the build lacks becomes ieZlib here, so the later tests of engine_ need no check of
// the build.
TPngInflater::TPngInflater(uint64_t total, TPngBlockPipe& out, TInflateEngine engine)
    : engine_(InflateEngineAvailable(engine) ? engine : ieZlib), total_(total), out_(out)
{
#ifdef VARDOLIN_HAVE_ISAL
    if (engine_ == ieIsal) {
        isal_ = std::make_unique<TIsal>();
        isal_inflate_init(&isal_->state);
        isal_->state.crc_flag = ISAL_ZLIB;  // the zlib wrapper read, and the Adler-32 checked
        isal_->state.hist_bits = 0;         // the whole 32 KiB window
        return;
    }
#endif
    int rc = inflateInit(&z_);
    if (rc != Z_OK)
        throw EPNGZLIBError(rc);
}

TPngInflater::~TPngInflater()
{
    // z_ was only initialised for zlib; isa-l's state goes with isal_.
    if (engine_ == ieZlib)
        inflateEnd(&z_);
}

void TPngInflater::Feed(const uint8_t* data, size_t count)
{
    if (engine_ == ieIsal)
        FeedIsal(data, count);
    else
        FeedZlib(data, count);
}

void TPngInflater::FeedZlib(const uint8_t* data, size_t count)
{
    if (ended_)
        return;
    // consumed_ is worked out from this base after each inflate call, so it is already right when
    // an error is thrown.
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
                // Both limits matter: the block must not overflow, and the picture must not grow
                // past total_. With 100 bytes of space and 30 still due, inflate gets room for 30.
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
                // Bytes after the end of the stream count as taken in, though only for this call;
                // later ones return at once.
                consumed_ = before + count;
                out_.Submit();
                return;
            }
            // Z_NEED_DICT is a positive code, not an error to zlib, but there is no dictionary to
            // give, so it is reported as bad data.
            if (rc != Z_OK)
                throw EPNGZLIBError(rc == Z_NEED_DICT ? Z_DATA_ERROR : rc);
        }
        left -= in;
    }
    consumed_ = before + count;
}

#ifdef VARDOLIN_HAVE_ISAL

namespace {

// what zlib's inflate refuses in the two header bytes, where isa-l may be laxer: the check bits,
// a method other than deflate, a window above 32 KiB, a preset dictionary
bool ZlibTakesHeader(const uint8_t* h)
{
    // For example 0x78 0x9C: 30876 is 31 * 996, the method is 8, the window field 7 and the
    // dictionary bit clear, so it passes.
    return ((unsigned(h[0]) << 8) | h[1]) % 31 == 0 && (h[0] & 0x0F) == 8 && (h[0] >> 4) <= 7 && (h[1] & 0x20) == 0;
}

}  // namespace

void TPngInflater::FeedIsal(const uint8_t* data, size_t count)
{
    if (ended_)
        return;
    TIsal& s = *isal_;
    // This only looks at the bytes; isa-l still gets them as part of its input below.
    for (size_t i = 0; s.headerSeen < 2 && i < count; ++i) {
        s.header[s.headerSeen++] = data[i];
        if (s.headerSeen == 2 && !ZlibTakesHeader(s.header))
            throw EInflateRetry();
    }
    s.state.next_in = const_cast<uint8_t*>(data);
    size_t left = count;
    while (left > 0 && !ended_) {
        uint32_t in = uint32_t(std::min<size_t>(left, size_t(1) << 30));
        s.state.avail_in = in;
        RunIsal();
        left -= in;
    }
    // Reached only when nothing was thrown, so a retry leaves the count as it was before this
    // call.
    consumed_ += count;
}

// Runs isa-l until the input set by FeedIsal is used up or the stream ends, changing blocks as
// they fill.
void TPngInflater::RunIsal()
{
    inflate_state& s = isal_->state;
    for (;;) {
        const uint32_t inBefore = s.avail_in;
        size_t room;
        uint8_t spare[64];
        const bool whole = produced_ == total_;
        if (!whole) {
            room = size_t(std::min<uint64_t>(out_.Space(), total_ - produced_));
            s.next_out = out_.End();
        } else {
            // the picture is whole: what follows may only end the stream, never add bytes
            room = sizeof spare;
            s.next_out = spare;
        }
        s.avail_out = uint32_t(room);
        const int rc = isal_inflate(&s);
        const size_t made = room - s.avail_out;
        if (whole) {
            if (made != 0)
                throw EInflateRetry();
        } else {
            out_.Added(made);
            produced_ += made;
            if (out_.Space() == 0 || produced_ == total_)
                out_.Submit();
        }
        if (rc != ISAL_DECOMP_OK)
            throw EInflateRetry();
        if (s.block_state == ISAL_BLOCK_FINISH) {
            ended_ = true;
            out_.Submit();
            return;
        }
        // done when all input is taken and the output had room left (nothing is held back)
        if (s.avail_in == 0 && s.avail_out > 0)
            return;
        // Without this the loop would spin for ever on the same state.
        if (made == 0 && s.avail_in == inBefore)
            throw EInflateRetry();  // no progress either way
    }
}

#else

// The constructor never leaves ieIsal in engine_ in this build; Feed still needs the function to
// link.
void TPngInflater::FeedIsal(const uint8_t* data, size_t count) { FeedZlib(data, count); }
void TPngInflater::RunIsal() {}

#endif

void TPngInflater::Finish()
{
    // The last block may be partly filled, so it must be submitted before the wait.
    out_.Submit();
    out_.Drain();
}

}  // namespace vardolin
