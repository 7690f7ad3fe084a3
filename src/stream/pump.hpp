// The output pump of a stream: reads chunks from the source, decodes them and emits them as
// events, and stops reading while the flow window is held. It ends at the end of the output, a
// read failure, a failed emit, or when the window is closed (the stream is closing); whatever
// is left in the decoder's carries is then emitted as U+FFFD.
//
// A chunk read while the viewing page has kGatherFromBytes or more of the output it has not
// acknowledged is gathered (stream/gathering.hpp), when the source can say that it has output
// without reading it: a pseudo terminal under a flood gives a few lines per read, a hundred bytes
// or so, and a page that took each as an event fell far behind the output of a busier terminal. A
// page with less than that to write gets each chunk at once, so it never waits for its next event.
// What is gathered goes out before the stream's last events.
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
#include "stream/gathering.hpp"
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

    // Whether the source can tell that read() has something without reading it; one that can
    // overrides readable_now() and readable() too. Output of a source that cannot is never
    // gathered.
    virtual bool tells_readable() const { return false; }
    // Whether read() would not wait now (output, its end or a failure is there, or the source was
    // shut). Never waits; takes nothing from the source.
    virtual bool readable_now() { return false; }
    // Returns once read() would not wait. Takes nothing from the source; cancellable (it then
    // throws system_error(operation_aborted)).
    virtual boost::asio::awaitable<void> readable() { co_return; }
};

// A source's output is gathered while the page has this much of it to write.
inline constexpr std::size_t kGatherFromBytes = 64u * 1024u;

enum class PumpEnd { EndOfOutput, ReadFailed, EmitFailed, Closed };

struct PumpOutcome {
    PumpEnd end = PumpEnd::EndOfOutput;
    std::string error{};  // the read's or the emit's failure text
};

struct PumpHooks {
    // Touched for every chunk read (may be null).
    Activity* activity = nullptr;
    // A copy of every event's text from the source as it is emitted (session log, scrollback);
    // not of the final remainders.
    std::function<void(std::string_view)> tap{};
};

boost::asio::awaitable<PumpOutcome> pump_output(Source& source, OutputStream& output, ChunkDecoder& decoder,
                                                PumpHooks hooks = {});

}  // namespace quorv::stream
