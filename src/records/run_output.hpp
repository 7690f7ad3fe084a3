// The records of a tool run streamed to the page (OpenTofu and Ansible runs): its lines, each one
// output line, note or the one closing line marked done, and for a remote run the pieces of output
// as the SSH layer sends them. And the sending of one line on a run's event, and the passing on of
// those pieces.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "records/event.hpp"
#include "records/shared_records.hpp"
#include "records/traits.hpp"

namespace quorv::records {

// One line of a run; `done` only on its one last line, which carries the exit code.
struct RunOutputLine {
    std::string runId;
    std::string stream;  // "stdout", "stderr" or "system"
    std::string line;
    bool done = false;
    std::optional<std::int32_t> exitCode;
    bool operator==(const RunOutputLine&) const = default;
};
BOOST_DESCRIBE_STRUCT(RunOutputLine, (), (runId, stream, line, done, exitCode))

// What arrives on a run's event: its lines, and for a remote run the pieces of output as the SSH
// layer sends them.
struct RunOutput : variant_of<RunOutputLine, RemoteOutputChunk> {
    using variant_of::variant_of;
};

// Sends one line of the run on `event` ("<area>-output-{id}" with the run id); a failed send is
// ignored.
inline void send_run_line(const EventSink& sink, const Event<RunOutput>& event, const std::string& run_id,
                          std::string stream, std::string line, bool done = false,
                          std::optional<std::int32_t> exit_code = std::nullopt) {
    RunOutputLine out{run_id, std::move(stream), std::move(line), done, exit_code};
    (void)sink.send(event, run_id, RunOutput{std::move(out)});
}

// Passes on events that arrive already named and written (the pieces of a remote run's output,
// which the SSH layer sends as "<area>-output-<run id>"); a page that has gone misses them.
inline std::function<void(std::string_view event, std::string payload)> pass_on(const EventSink& sink) {
    EventSink::Deliver deliver = sink;
    return [deliver = std::move(deliver)](std::string_view event, std::string payload) {
        if (deliver) (void)deliver({}, event, std::move(payload));
    };
}

}  // namespace quorv::records

template <>
struct quorv::records::record_traits<quorv::records::RunOutput> {
    static constexpr std::string_view name = "RunOutput";
    static constexpr tagging form = tagging::untagged;
    static constexpr std::string_view variant_names[] = {"RunOutputLine", "RemoteOutputChunk"};
};
