/*
 * Inflates a whole zlib stream through one reused output block and counts the bytes, or, built
 * without isa-l, compiles stubs that report it absent and return -1.
 */
#include "IsalInflate.h"

#ifdef VARDOLIN_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <memory>

namespace vardolin::bench {

#ifdef VARDOLIN_HAVE_ISAL

bool HaveIsal() { return true; }

int64_t IsalInflate(const std::vector<uint8_t>& stream, uint8_t* out, size_t size)
{
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_ZLIB;
    state->next_in = const_cast<uint8_t*>(stream.data());
    state->avail_in = uint32_t(stream.size());
    int64_t total = 0;
    int result = ISAL_DECOMP_OK;
    while (result == ISAL_DECOMP_OK && state->block_state != ISAL_BLOCK_FINISH) {
        state->next_out = out;
        state->avail_out = uint32_t(size);
        result = isal_inflate(state.get());
        // Adds only what this round wrote: with a 1000-byte block, 2500 bytes count as 1000, 1000
        // and 500.
        total += int64_t(size - state->avail_out);
        // Input gone with room left in the block means a truncated stream, so stop; a full block
        // may still have output pending and goes round again.
        if (state->avail_in == 0 && state->avail_out > 0 && state->block_state != ISAL_BLOCK_FINISH)
            break;
    }
    return state->block_state == ISAL_BLOCK_FINISH ? total : -1;
}

#else

bool HaveIsal() { return false; }

int64_t IsalInflate(const std::vector<uint8_t>&, uint8_t*, size_t) { return -1; }

#endif

}  // namespace vardolin::bench
