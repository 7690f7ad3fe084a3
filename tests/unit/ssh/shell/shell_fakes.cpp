#include "shell_fakes.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/json.hpp>

namespace quorv::ssh::shell::test {

namespace asio = boost::asio;

stream::OutputSink EventRecorder::output() {
    return [state = state_](std::string_view event, std::string_view text) -> Status {
        if (state->refuse_data) return make_error("The page refused the event.");
        state->record(std::string(event), std::string(text));
        return ok_status();
    };
}

EventSink EventRecorder::events() {
    return [state = state_](std::string_view event, std::string payload) -> Status {
        state->record(std::string(event), std::move(payload));
        return ok_status();
    };
}

void EventRecorder::State::record(std::string event, std::string payload) {
    std::lock_guard lock(mutex);
    events.push_back({std::move(event), std::move(payload)});
    changed.notify_all();
}

std::vector<Recorded> EventRecorder::all() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

std::vector<std::string> EventRecorder::data_pieces(const std::string& id) const {
    std::vector<std::string> pieces;
    for (auto& e : all())
        if (e.event == "ssh-data-" + id) pieces.push_back(e.payload);
    return pieces;
}

std::string EventRecorder::data_text(const std::string& id) const {
    std::string text;
    for (auto& piece : data_pieces(id)) text += piece;
    return text;
}

std::size_t EventRecorder::data_bytes(const std::string& id) const {
    std::lock_guard lock(state_->mutex);
    std::size_t n = 0;
    for (auto& e : state_->events)
        if (e.event == "ssh-data-" + id) n += e.payload.size();
    return n;
}

std::vector<std::string> EventRecorder::exits(const std::string& id) const {
    std::vector<std::string> out;
    for (auto& e : all())
        if (e.event == "ssh-exit-" + id) out.push_back(e.payload);
    return out;
}

bool EventRecorder::wait_for(const std::function<bool(const std::vector<Recorded>&)>& done,
                             std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return done(state_->events); });
}

bool EventRecorder::wait_for_text(const std::string& id, const std::string& text,
                                  std::chrono::milliseconds limit) const {
    return wait_for(
        [&](const std::vector<Recorded>& events) {
            std::string all;
            for (auto& e : events)
                if (e.event == "ssh-data-" + id) all += e.payload;
            return all.find(text) != std::string::npos;
        },
        limit);
}

bool EventRecorder::wait_for_exit(const std::string& id, std::chrono::milliseconds limit) const {
    return wait_for(
        [&](const std::vector<Recorded>& events) {
            for (auto& e : events)
                if (e.event == "ssh-exit-" + id && e.payload == "null") return true;
            return false;
        },
        limit);
}

asio::awaitable<std::optional<client::ChannelMessage>> FakeShellChannel::next_message(std::size_t max_bytes) {
    ++state_->reads;
    if (state_->endless && state_->flowing) co_return state_->endless();
    auto receipt = co_await feed_.receive_unless_cancelled();
    if (receipt.cancelled) co_return std::nullopt;
    if (!receipt.value) co_return client::ChannelMessage{};
    if (receipt.value->bytes.size() > max_bytes) receipt.value->bytes.resize(max_bytes);
    co_return std::move(*receipt.value);
}

asio::awaitable<Status> FakeShellChannel::write(std::string data) {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) co_return make_error("Channel is closed");
    state_->written += data;
    co_return ok_status();
}

asio::awaitable<Status> FakeShellChannel::change_window_size(std::uint32_t cols, std::uint32_t rows) {
    std::lock_guard lock(state_->mutex);
    if (state_->fail_resize) co_return make_error("Window change refused");
    state_->resizes.emplace_back(cols, rows);
    co_return ok_status();
}

asio::awaitable<Status> FakeShellChannel::send_break(std::uint32_t milliseconds) {
    std::lock_guard lock(state_->mutex);
    if (milliseconds == 1000) ++state_->breaks;
    co_return ok_status();
}

asio::awaitable<void> FakeShellChannel::close() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    co_return;
}

asio::awaitable<Status> FakeShellChannel::ping() {
    std::lock_guard lock(state_->mutex);
    ++state_->pings;
    co_return ok_status();
}

asio::awaitable<Status> FakeShellChannel::rekey() {
    std::lock_guard lock(state_->mutex);
    ++state_->rekeys;
    co_return make_error("Rekey is not supported");
}

client::ChannelMessage data(std::string bytes) {
    return {client::ChannelMessage::Kind::Data, std::move(bytes), 0};
}
client::ChannelMessage extended(std::string bytes) {
    return {client::ChannelMessage::Kind::ExtendedData, std::move(bytes), 0};
}
client::ChannelMessage eof() {
    return {client::ChannelMessage::Kind::Eof, {}, 0};
}
client::ChannelMessage exit_status(std::uint32_t status) {
    return {client::ChannelMessage::Kind::ExitStatus, {}, status};
}

control::SshCommand typed(std::string bytes) {
    return {control::SshCommand::Data{std::move(bytes)}};
}
control::SshCommand resize(std::uint16_t cols, std::uint16_t rows) {
    return {control::SshCommand::Resize{cols, rows}};
}
control::SshCommand ready() {
    return {control::SshCommand::Ready{}};
}
control::SshCommand close_command() {
    return {control::SshCommand::Close{}};
}

LoopRun::LoopRun(runtime::Runtime& rt, EventRecorder& recorder, std::function<void(ShellLoopInputs&)> prepare,
                 std::shared_ptr<FakeChannelState> state)
    : state_(state ? std::move(state) : std::make_shared<FakeChannelState>()) {
    auto [feed_sender, feed_receiver] = control::make_queue<client::ChannelMessage>();
    feed_ = std::move(feed_sender);
    auto [input_sender, input_receiver] = control::make_command_queue();
    input_ = std::move(input_sender);

    ShellLoopInputs inputs;
    inputs.channel = std::make_unique<FakeShellChannel>(state_, std::move(feed_receiver));
    inputs.connection_id = kId;
    inputs.input = std::move(input_receiver);
    inputs.output = recorder.output();
    inputs.events = recorder.events();
    inputs.pty = true;
    inputs.label = "example.test:22";
    if (prepare) prepare(inputs);

    auto promise = std::make_shared<std::promise<void>>();
    done_ = promise->get_future();
    asio::co_spawn(asio::make_strand(rt.executor()), run_shell_loop(std::move(inputs)),
                   [promise](std::exception_ptr error) {
                       if (error)
                           promise->set_exception(error);
                       else
                           promise->set_value();
                   });
}

LoopRun::~LoopRun() {
    input_ = {};
    feed_ = {};
    if (!joined_) (void)done_.wait_for(10s);
}

bool LoopRun::finished(std::chrono::milliseconds limit) {
    if (joined_) return true;
    if (done_.wait_for(limit) != std::future_status::ready) return false;
    joined_ = true;
    done_.get();
    return true;
}

}  // namespace quorv::ssh::shell::test
