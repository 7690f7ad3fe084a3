// The output pump of a stream: reads chunks from the source, decodes them and emits each as one
// event, and stops reading while the flow window is held. It ends at the end of the output, a
// read failure, a failed emit, or when the window is closed (the stream is closing); whatever
// is left in the decoder's carries is then emitted as U+FFFD.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "stream/activity.hpp"
#include "stream/decoder.hpp"
#include "stream/output.hpp"

namespace quorv::stream {

struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::size_t lane = 0;  // the decoder lane (data, extended data, ...)
};

// What a transport reads its output from.
class Source {
  public:
    virtual ~Source() = default;
    // The next chunk of output; none at the end of the output; the failure's text when reading
    // failed. Never blocks a runtime worker: a blocking device is read on the blocking pool.
    virtual boost::asio::awaitable<Result<std::optional<Chunk>>> read() = 0;
};

enum class PumpEnd { EndOfOutput, ReadFailed, EmitFailed, Closed };

struct PumpOutcome {
    PumpEnd end = PumpEnd::EndOfOutput;
    std::string error{};  // the read's or the emit's failure text
};

struct PumpHooks {
    // Touched for every chunk read (may be null).
    Activity* activity = nullptr;
    // A copy of every piece emitted from the source (session log, scrollback); not of the
    // final remainders.
    std::function<void(std::string_view)> tap{};
};

boost::asio::awaitable<PumpOutcome> pump_output(Source& source, OutputStream& output, ChunkDecoder& decoder,
                                                PumpHooks hooks = {});

}  // namespace quorv::stream
