// Internal to the decoders: the failure every malformed rectangle gives, and a buffer allocation
// that a hostile size cannot turn into a crash.
#pragma once

#include <cstddef>
#include <new>
#include <string>

#include "vnc/rfb/decode_step.hpp"
#include "vnc/rfb/errors.hpp"
#include "vnc/rfb/wire.hpp"

namespace quorv::vnc::rfb {

inline DecodeStep bad_image_data() {
    return DecodeStep::fail(std::string(kTextImageData));
}

// False when the memory cannot be had.
inline bool allocate_zeroed(Bytes& out, std::size_t size) {
    try {
        out.assign(size, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace quorv::vnc::rfb
