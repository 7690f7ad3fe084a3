/*
 * Grows the text to its capacity, without reallocating, so explicit_bzero covers the whole buffer.
 */
#include "core/wipe.hpp"

#include <string.h>

namespace quorv {

void wipe(std::string& text) noexcept {
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace quorv
