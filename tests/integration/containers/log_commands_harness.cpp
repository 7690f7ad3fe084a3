/*
 * Plays the page for the log commands: a call goes through the real dispatcher, and the messages
 * it streams land in a PageChannel that records them and acknowledges their bytes to the shared
 * PageFlow. The dispatcher and the test get the same channel object for the same number, so a test
 * can fetch it before the command starts. Small acknowledgements are gathered and paid at the end
 * of a turn by the PageTurns thread, larger sums at once by the sending thread. Registry access
 * runs as a coroutine on the runtime while the test's thread blocks for its result.
 */
#include "log_commands_harness.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <utility>

#include "container/registry.hpp"
#include "ipc/container/frame.hpp"
#include "ipc/dispatcher.hpp"
#include "prompts/prompter.hpp"

namespace quorv::containers_test {

namespace json = boost::json;
using namespace std::chrono_literals;

namespace {
// How often a waiter looks at what was seen when nothing woke it.
constexpr std::chrono::milliseconds kLookAgain{5};
}  // namespace

// The thread enters run() at once, so the members that run() uses have to be declared before
// thread_.
PageTurns::PageTurns() : thread_([this] { run(); }) {}

// Setting the flag under the mutex keeps run() from missing it between its check and its wait. The
// join returns after the callbacks already pending have been called.
PageTurns::~PageTurns() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    due_.notify_all();
    thread_.join();
}

// Only the callback that finds the list empty wakes the thread; later ones join the turn under
// way. A wake-up sent while run() is calling callbacks is not lost, because run() tests the list
// before it waits.
void PageTurns::at_turn_end(std::function<void()> at_end) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = pending_.empty();
        pending_.push_back(std::move(at_end));
    }
    if (first) due_.notify_all();
}

void PageTurns::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Sleeps until a first callback or the destructor comes. The timed wait after it tests
        // stopping_ alone, so further callbacks do not cut the turn short, while a stop does.
        due_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        // The turn: what the page handles meanwhile is acknowledged at its end.
        due_.wait_for(lock, kTurn, [this] { return stopping_; });
        // The list is taken out and called without the lock, so a callback may register another
        // one, which then belongs to the next turn.
        std::vector<std::function<void()>> ending = std::exchange(pending_, {});
        // Read together with the list, so a stop seen here still lets the last batch run before
        // the thread returns.
        const bool stop = stopping_;
        lock.unlock();
        for (auto& at_end : ending) at_end();
        lock.lock();
        if (stop) return;
    }
}

// The turns are held weakly, so a channel that a test keeps for longer does not keep the turn
// thread running.
PageChannel::PageChannel(std::uint32_t id, std::shared_ptr<stream::PageFlow> flow, stream::PageId page,
                         std::weak_ptr<PageTurns> turns)
    : id_(id), flow_(std::move(flow)), page_(page), turns_(std::move(turns)) {}

// Records the message under the lock and notes in flush_now, schedule and wake what is left to do
// once the lock is released. Returns false on a closed or ended channel, which tells the sender to
// stop, and throws when the payload is not a JSON string.
bool PageChannel::send_json(std::string payload_json) {
    std::uint64_t flush_now = 0;
    bool schedule = false;
    bool wake = false;
    std::uint64_t counted = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_ || seen_.ended) return false;
        boost::system::error_code ec;
        // One parser serves the whole channel, so it has to be reset before each message.
        parser_.reset();
        parser_.write(payload_json, ec);
        const json::value value = ec ? json::value() : parser_.release();
        if (ec || !value.is_string())
            throw std::runtime_error("a channel message that is no JSON string: " + payload_json);
        const std::string_view text = value.get_string();
        // The decoded text is counted, not its JSON form: a letter and a line feed travel as five
        // characters with quotes and escape, but count as two.
        counted = text.size();
        ++seen_.messages;
        wake = seen_.messages <= 64;
        seen_.bytes += text.size();
        if (seen_.first_texts.size() < 64) seen_.first_texts.emplace_back(text);
        if (text.find('\x01') != std::string_view::npos) {
            // A status line: CR LF, the marker, the text, CR LF.
            std::string_view status = text;
            if (status.starts_with("\r\n\x01")) status.remove_prefix(3);
            if (status.ends_with("\r\n")) status.remove_suffix(2);
            seen_.statuses.emplace_back(status);
            wake = true;
        } else {
            partial_ += text;
            std::size_t from = 0;
            for (std::size_t end = partial_.find('\n'); end != std::string::npos;
                 end = partial_.find('\n', from)) {
                take_line(std::string_view(partial_).substr(from, end - from));
                from = end + 1;
            }
            partial_.erase(0, from);
        }
        if (acknowledging_) {
            // Acknowledged as the page does once it handled the message (the sender counted it
            // first): summed for the turn, at once past the page's flush size.
            ack_sum_ += counted;
            // Taking the sum here leaves an already scheduled flush in place; that one pays what
            // has gathered since, or nothing.
            if (ack_sum_ >= kAckFlushBytes) {
                flush_now = std::exchange(ack_sum_, 0);
            } else if (!ack_scheduled_) {
                // One flush per turn is enough, as it takes the whole sum; flush_acks clears the
                // flag again.
                ack_scheduled_ = true;
                schedule = true;
            }
        } else {
            // Withheld bytes are kept as a debt that set_acknowledging(true) pays.
            seen_.unacked += counted;
        }
    }
    // The flow is called after the mutex is released, so its work neither holds up nor deadlocks
    // with a thread that looks at this channel.
    if (flush_now != 0) flow_->page_channel_acked(page_, id_, flush_now);
    if (schedule) {
        if (auto turns = turns_.lock()) {
            std::weak_ptr<PageChannel> self = weak_from_this();
            turns->at_turn_end([self] {
                if (auto channel = self.lock()) channel->flush_acks();
            });
        } else {
            // With the turn thread gone nothing would call back later, so the sum is paid now.
            flush_acks();
        }
    }
    // Waiters look again on their own every few milliseconds; they are woken at once only for the
    // first texts and status lines, so a log of a million messages does not wake the test's thread
    // a million times (the channel stands for a page in another process).
    if (wake) changed_.notify_all();
    return true;
}

// The flag and the sum are reset under one lock, so a message that arrives right afterwards
// schedules a flush of its own and its bytes are not left unpaid.
void PageChannel::flush_acks() {
    std::uint64_t sum = 0;
    {
        std::lock_guard lock(mutex_);
        ack_scheduled_ = false;
        sum = std::exchange(ack_sum_, 0);
    }
    if (sum != 0) flow_->page_channel_acked(page_, id_, sum);
}

// Called with the mutex held. Numbering starts at 1, and a lost line shifts the rest: after 1, 2,
// 4 the 4 is compared with 3 and counts as wrong, and so does each line that follows in order.
void PageChannel::take_line(std::string_view line) {
    ++seen_.lines;
    if (numbered_ && line != std::to_string(seen_.lines)) ++seen_.wrong_lines;
}

// From here on send_json refuses messages. Text without its line feed stays in partial_ and is not
// counted as a line.
void PageChannel::end() {
    {
        std::lock_guard lock(mutex_);
        seen_.ended = true;
    }
    changed_.notify_all();
}

// Turning it on pays the whole debt in one sum. Turning it off does not call back bytes already in
// ack_sum_; their scheduled flush still pays them.
void PageChannel::set_acknowledging(bool on) {
    std::uint64_t owed = 0;
    {
        std::lock_guard lock(mutex_);
        acknowledging_ = on;
        if (on) owed = std::exchange(seen_.unacked, 0);
    }
    if (owed != 0) flow_->page_channel_acked(page_, id_, owed);
}

// Makes the next send fail and does nothing else: ended stays as it is until the sender notices
// and end() is called.
void PageChannel::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

PageChannel::Seen PageChannel::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

// The condition runs with the mutex held, so it must not call seen() or another method that locks.
// It is tested before the time is, so a state already reached succeeds even with a limit of zero.
bool PageChannel::wait_until(const std::function<bool(const Seen&)>& ready,
                             std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    while (!ready(seen_)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(until - now, kLookAgain));
    }
    return true;
}

// Looks about every 5 ms, so a change that comes and goes between two looks goes unnoticed. A
// period of zero returns true without looking.
bool PageChannel::holds_for(const std::function<bool(const Seen&)>& same,
                            std::chrono::milliseconds period) const {
    const auto until = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard lock(mutex_);
            if (!same(seen_)) return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Keeps its channels by number alone, whatever window is named, and holds them until it goes
// itself, so an ended channel's record can still be read.
class LogCommandsHarness::Context final : public test::TestShellContext {
  public:
    Context(boost::asio::any_io_executor executor, std::shared_ptr<stream::PageFlow> flow)
        : TestShellContext(std::move(executor)), flow_(std::move(flow)) {}

    std::shared_ptr<dispatch::StreamChannel> stream_channel(std::string_view, std::uint32_t id) override {
        return channel(id);
    }
    std::shared_ptr<PageChannel> channel(std::uint32_t id) {
        std::lock_guard lock(mutex_);
        // The first request for a number leaves an empty entry that is filled here; the lock keeps
        // the test and the dispatcher from making two channels for it.
        auto& made = channels_[id];
        if (!made) made = std::make_shared<PageChannel>(id, flow_, kPage, turns_);
        return made;
    }

  private:
    std::shared_ptr<stream::PageFlow> flow_;
    std::shared_ptr<PageTurns> turns_ = std::make_shared<PageTurns>();
    std::mutex mutex_;
    std::map<std::uint32_t, std::shared_ptr<PageChannel>> channels_;
};

LogCommandsHarness::LogCommandsHarness()
    : state_(state::AppState::create(home_.data_dir())), runtime_(std::make_unique<runtime::Runtime>(4, 2)) {
    context_ = std::make_shared<Context>(runtime_->executor(), state_->page_flow);
    context_->set_app_state(state_);
    // Questions (host keys) reach the page's events, where call_accepting_host_keys answers them.
    std::weak_ptr<Context> context = context_;
    // The state's prompter keeps this function and the context was given the state, so a strong
    // pointer here could keep both alive for good.
    state_->prompter->set_announcer(
        [context](std::string_view window, std::string_view event, std::string payload) -> Status {
            auto page = context.lock();
            if (!page) return make_error("The page is gone.");
            if (window.empty()) return page->emit_json(event, std::move(payload));
            return page->emit_json_to(window, event, std::move(payload));
        });
    // Opened before the first command, since calls and acknowledgements name kPage.
    state_->page_flow->page_opened(kPage);
    switch_containers(true);
}

LogCommandsHarness::~LogCommandsHarness() {
    // Every stream ends (the switch turned off) before the runtime goes.
    try {
        // This throws when the command is refused or does not answer, and an exception leaving a
        // destructor would end the program.
        switch_containers(false);
    } catch (...) {
    }
    // Reset by hand, so the runtime goes before the members its tasks may still use, whatever
    // their order of declaration.
    runtime_.reset();
}

void LogCommandsHarness::switch_containers(bool on) {
    const auto answer = call("devops_set_enabled", std::string(R"({"tool":"containers","enabled":)") +
                                                       (on ? "true" : "false") + "}");
    if (!answer.resolved) throw std::runtime_error("devops_set_enabled: " + answer.json);
}

void LogCommandsHarness::register_engine(const std::string& key, container::ConnectedEngine engine) {
    auto& registry = ipc::container_cmd::container_registry(*state_);
    // The coroutine uses the key, the engine and the lambda itself by reference; they stay valid
    // because block_on returns only once it has finished.
    runtime_->block_on([&]() -> boost::asio::awaitable<void> {
        auto locked = co_await registry.lock();
        (void)container::register_engine(*locked, key, std::move(engine), false);
    }());
}

container::ConnectedEngine LogCommandsHarness::engine_on_socket(const std::string& path) {
    container::ConnectedEngine engine;
    engine.client = container::EngineClient::on_local_socket(path);
    engine.info.engine = container::Engine::docker;
    engine.info.version = "29.0.0";
    engine.info.apiVersion = "1.53";
    engine.engine = container::Engine::docker;
    return engine;
}

std::shared_ptr<PageChannel> LogCommandsHarness::channel(std::uint32_t id) {
    return context_->channel(id);
}

std::future<test::Answer> LogCommandsHarness::send(const std::string& name, const std::string& args_json) {
    // Shared with the responder, so the promise outlives this function. If the responder were
    // dropped without an answer, the future would throw instead of waiting forever.
    auto promise = std::make_shared<std::promise<test::Answer>>();
    auto answer = promise->get_future();
    dispatch::FrontendCall call;
    call.name = name;
    // Throws when the arguments are not a JSON object, so a test can send wrong fields but not
    // broken JSON.
    call.body = json::parse(args_json).as_object();
    call.args_json = dispatch::SecretText(args_json);
    call.origin = origin_;
    call.window = "main";
    call.page = kPage;
    call.shell = context_;
    call.responder = dispatch::CallResponder([promise](bool resolved, std::string text) {
        promise->set_value(test::Answer{resolved, std::move(text)});
    });
    if (!ipc::invoke_dispatch(std::move(call))) throw std::runtime_error("no command " + name);
    return answer;
}

test::Answer LogCommandsHarness::call(const std::string& name, const std::string& args_json) {
    auto answer = send(name, args_json);
    if (answer.wait_for(60s) != std::future_status::ready) throw std::runtime_error(name + " did not answer");
    return answer.get();
}

// The command may be unable to finish until its question is answered, so this polls the answer and
// the page's events in turn instead of blocking on the future.
test::Answer LogCommandsHarness::call_accepting_host_keys(const std::string& name,
                                                          const std::string& args_json) {
    auto answer = send(name, args_json);
    // Counts the events already looked at, so a prompt is answered once. It starts at zero, so
    // events from before this call are read too.
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (answer.wait_for(20ms) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(name + " did not answer");
        const auto events = context_->events();
        for (; seen < events.size(); ++seen) {
            if (events[seen].name != "ssh-hostkey-prompt") continue;
            const json::value question = json::parse(events[seen].payload);
            json::object reply{{"promptId", question.at("promptId")}, {"accept", true}};
            const auto accepted = call("ssh_hostkey_response", json::serialize(reply));
            if (!accepted.resolved) throw std::runtime_error("ssh_hostkey_response: " + accepted.json);
        }
    }
    return answer.get();
}

// The closing brace is cut off and the rest appended as text, so extra has to be empty or start
// with a comma. For k, c1, s, 2 and ,"tail":10 the result is
// {"key":"k","id":"c1","streamId":"s","tail":10,"onData":{"__channel":2}}.
std::string LogCommandsHarness::logs_args(const std::string& key, const std::string& id,
                                          const std::string& stream_id, std::uint32_t channel,
                                          const std::string& extra) {
    json::object args{{"key", key}, {"id", id}, {"streamId", stream_id}};
    std::string text = json::serialize(args);
    text.pop_back();
    return text + extra + R"(,"onData":{"__channel":)" + std::to_string(channel) + "}}";
}

std::size_t LogCommandsHarness::registered_streams() {
    auto& registry = ipc::container_cmd::container_registry(*state_);
    return runtime_->block_on([&]() -> boost::asio::awaitable<std::size_t> {
        auto locked = co_await registry.lock();
        // The size is read while the registry is locked, so no stream is added or removed during
        // the count.
        co_return locked->streams.size();
    }());
}

}  // namespace quorv::containers_test
