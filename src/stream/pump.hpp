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
//
// PumpOptions changes that for a stream that needs more (the SSH terminal): its own gathering
// threshold, a filter of each lane's text, which chunks count as activity, a turn for the other
// work of the executor every so many reads, a copy of the remainders, and work of its own at the
// end, before the remainders and before the gate opens.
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
#include "stream/output_path.hpp"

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
    // returns, or throws system_error(operation_aborted)).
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
};

// The defaults are the pseudo terminal's and the serial line's.
struct PumpOptions {
    // Gathered while the page has this many bytes unacknowledged; none: kGatherFromBytes when the
    // source tells whether it is readable, never otherwise.
    std::optional<std::size_t> gather_from{};
    // Rewrites a lane's decoded text (also an empty one) before it goes out; none: unchanged.
    std::function<std::string(std::size_t lane, std::string text)> filter{};
    // Only chunks of this lane with bytes count as activity; none: every chunk read.
    std::optional<std::size_t> active_lane{};
    // Reads in a row after which the pump lets the executor's other work run; 0: never.
    int reads_per_turn = 0;
    // A copy of the decoders' remainders at the end, as they go out.
    std::function<void(std::string_view)> remainder_tap{};
    // Runs at the end, after what is gathered went out and before the gate opens.
    std::function<void()> at_end{};
};

// The gathering threshold of `options` for `source`.
std::size_t gather_from(const Source& source, const PumpOptions& options);

// `path` carries the output (its gathering must follow gather_from(source, options)).
boost::asio::awaitable<PumpOutcome> pump_output(Source& source, OutputPath& path, ChunkDecoder& decoder,
                                                PumpHooks hooks = {}, PumpOptions options = {});

}  // namespace quorv::stream
