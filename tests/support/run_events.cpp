/*
 * Polls the shell's recorded events until a tool run reports its end, then later verifies the
 * recording again. `finished` parses the matching events into RunEvents and notes the name and
 * event count of a run that ended; `check_ended` compares those counts with the final recording,
 * so it checks nothing unless an earlier `finished` saw a done line. The static helpers work on
 * the vector that `finished` returned.
 */
#include "support/run_events.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <thread>

#include "peers/process.hpp"

namespace quorv::test {

namespace json = boost::json;

std::vector<RunEvent> RunEvents::finished(const TestApp& app, const std::string& event,
                                          std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Rebuilt on each pass: `events()` hands back the whole recording so far, so keeping the
        // earlier vector would duplicate events.
        std::vector<RunEvent> events;
        bool done = false;
        for (const auto& e : app.shell->events()) {
            if (e.name != event) continue;
            const json::object o = json::parse(e.payload).as_object();
            RunEvent r;
            r.stream = std::string(o.at("stream").as_string());
            // A payload with "data" is a chunk and can never end the run; for the others, `at`
            // throws when "line", "done" or "exitCode" is absent.
            if (const auto* data = o.if_contains("data")) {
                r.chunk = true;
                r.text = std::string(data->as_string());
            } else {
                r.text = std::string(o.at("line").as_string());
                r.done = o.at("done").as_bool();
                r.exit_code = o.at("exitCode");
                // Stays true once set, so a line recorded after the done line still reaches the
                // check below instead of hiding the end.
                done = done || r.done;
            }
            events.push_back(std::move(r));
        }
        if (done) {
            // Nothing may follow the done line: checked again once every run has ended.
            EXPECT_TRUE(events.back().done) << "the done line is not the last";
            ended_.emplace_back(event, events.size());
            return events;
        }
        // Tested after a full pass, so even a zero limit looks at the recording once; the events
        // gathered so far are returned for the test's messages.
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "the run of " << event << " did not end";
            return events;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void RunEvents::check_ended(const TestApp& app) const {
    if (!app.state || ended_.empty()) return;
    const auto until = std::chrono::steady_clock::now() + testpeers::kPeerStartLimit;
    // A count above the baseline from `set_up` means something besides the test still holds the
    // state, so events could still arrive.
    while (app.state.use_count() > state_uses_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(app.state.use_count(), state_uses_) << "a run did not end";
    for (const auto& [event, count] : ended_) {
        // Recounts by name: a run noted with 5 events that now has 6 fails here.
        std::size_t again = 0;
        for (const auto& e : app.shell->events()) again += e.name == event ? 1 : 0;
        EXPECT_EQ(again, count) << "events of " << event << " came after its done line";
    }
}

std::vector<std::string> RunEvents::lines(const std::vector<RunEvent>& events, const std::string& stream) {
    std::vector<std::string> out;
    for (const RunEvent& e : events)
        if (e.stream == stream && !e.chunk) out.push_back(e.text);
    return out;
}

std::string RunEvents::joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

std::string RunEvents::chunks(const std::vector<RunEvent>& events) {
    std::string out;
    for (const RunEvent& e : events)
        if (e.chunk) out += e.text;
    return out;
}

}  // namespace quorv::test
