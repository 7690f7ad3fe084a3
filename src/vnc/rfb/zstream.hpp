// One zlib stream of an RFB connection (ZRLE has one, Tight four): it keeps its dictionary across
// rectangles and inflates into a buffer of a known size.
#pragma once

#include "vnc/rfb/wire.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace quorv::vnc::rfb {

class ZStream {
  public:
    ZStream();
    ~ZStream();
    ZStream(ZStream&&) noexcept;
    ZStream& operator=(ZStream&&) noexcept;

    // Inflates all of `input` into `out`, which must fill exactly (`exact`) or at most (`!exact`) its
    // size; the bytes written are returned. Nothing when the data is not zlib data, gives more than
    // out.size() bytes, or (exact) fewer.
    std::optional<std::size_t> inflate(ByteView input, std::span<std::uint8_t> out, bool exact);
    // Inflates from the front of `input` into `out` until the input is used up or `out` is full;
    // answers the bytes taken and the bytes written. Nothing when the data is not zlib data.
    struct Progress {
        std::size_t taken = 0;
        std::size_t written = 0;
    };
    std::optional<Progress> inflate_some(ByteView input, std::span<std::uint8_t> out);
    // Starts the stream afresh (Tight's reset bits).
    void reset();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quorv::vnc::rfb
