// One front-end command call as the shell delivers it, its one-shot answer, and what a
// handler may ask of the shell (application state, runtime, events, stream channels).
// The dispatcher and the handlers know only these types; the shell's channel implements them.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/json/object.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "dispatch/origin.hpp"
#include "dispatch/secret_text.hpp"
#include "frames/outlet.hpp"
#include "records/event.hpp"

namespace quorv::state {
class AppState;
}
namespace quorv::shell {
class AppHandle;
}

namespace quorv::dispatch {

// True when every character of an event name is an ASCII letter or digit, '-', '/', ':' or '_'.
bool is_valid_event_name(std::string_view name);

// Appends `text` (valid UTF-8) as a JSON string: the escaping every payload of the back end uses.
void append_json_string(std::string& out, std::string_view text);

// Delivers events to the front end. The payload is compact JSON text.
//
// The back end sends only declared events (records/event.hpp): `send` takes the declaration, and
// once `only_declared` is given the set of declared names, `emit_json` refuses any other name. The
// page's own events ("plugin:event|emit") go through `relay_json`, which only checks the name's
// characters.
class Emitter {
  public:
    using DeclaredCheck = std::function<bool(std::string_view name)>;

    virtual ~Emitter() = default;
    // From now on a name that `declared` does not accept is refused (and logged); nothing is sent.
    void only_declared(DeclaredCheck declared);

    template <class P>
    Status send(const records::Event<P>& event, const std::type_identity_t<P>& payload) {
        return emit_json(records::event_name(event.pattern), records::to_json(payload));
    }
    template <class P>
    Status send(const records::Event<P>& event, std::string_view parameter,
                const std::type_identity_t<P>& payload) {
        return emit_json(records::event_name(event.pattern, parameter), records::to_json(payload));
    }
    template <class P>
    Status send_to(std::string_view window, const records::Event<P>& event,
                   const std::type_identity_t<P>& payload) {
        return emit_json_to(window, records::event_name(event.pattern), records::to_json(payload));
    }
    template <class P>
    Status send_to(std::string_view window, const records::Event<P>& event, std::string_view parameter,
                   const std::type_identity_t<P>& payload) {
        return emit_json_to(window, records::event_name(event.pattern, parameter), records::to_json(payload));
    }

    // To every window. Fails for an invalid or undeclared event name; nothing is sent then.
    Status emit_json(std::string_view event, std::string payload_json);
    // To the window with this label only.
    Status emit_json_to(std::string_view window, std::string_view event, std::string payload_json);
    // An event the page itself sent, passed on to `window` (empty: every window); any valid name.
    Status relay_json(std::string_view window, std::string_view event, std::string payload_json);
    // To every window, with `text` (valid UTF-8) as the payload's JSON string: terminal output,
    // written into the frame as it is escaped rather than escaped first and copied in after.
    Status emit_text(std::string_view event, std::string_view text);
    // The same to the window with this label only (empty: every window).
    Status emit_text_to(std::string_view window, std::string_view event, std::string_view text);
    // The number of the page connected for the window with this label (a page loaded again gets
    // a new one); 0 when none is. An emitter that keeps no pages knows of none.
    virtual std::uint64_t page_of(std::string_view window) const {
        (void)window;
        return 0;
    }

  protected:
    // `window` empty means every window.
    virtual Status deliver(std::string_view window, std::string_view event, std::string payload_json) = 0;
    // The same with a JSON string payload; by default escaped, then delivered.
    virtual Status deliver_text(std::string_view window, std::string_view event, std::string_view text);

  private:
    Status checked(std::string_view window, std::string_view event, std::string payload_json);
    Status check(std::string_view event);

    std::mutex declared_mutex_;
    DeclaredCheck declared_;
};

// A stream channel that the front end created and passed as an argument {"__channel": id}.
class StreamChannel : public frames::FrameOutlet {
  public:
    virtual ~StreamChannel() = default;
    virtual std::uint32_t id() const = 0;
    // A JSON message; false when the channel is gone (the page closed it or went away).
    virtual bool send_json(std::string payload_json) = 0;
    // Bulk bytes as one binary frame; false when the channel is gone or the frame was dropped
    // because the page is not keeping up.
    virtual bool send_bytes(std::span<const std::uint8_t> bytes) = 0;
    // A desktop frame message as one binary frame (paced by the page's acknowledgements, so only
    // a few are ever queued): never dropped for its size and never counted against the
    // connection's byte limits, so a message of any size neither fails nor closes the page's
    // socket. Busy when the channel already holds kMaxQueuedFrames of them unwritten. This default
    // sends it as bulk bytes (gone when that fails).
    frames::FrameSend send_frame(std::vector<std::uint8_t> message) override;
    // Sends the end notice after the messages sent so far and releases the channel: later sends
    // fail, and the page forgets it once everything before the notice has arrived.
    virtual void end() = 0;
};

// What handlers need of the desktop shell.
class ShellContext {
  public:
    virtual ~ShellContext() = default;
    // The application state registered by setup; null before it is registered.
    virtual std::shared_ptr<state::AppState> app_state() const = 0;
    // Executor of the asynchronous runtime on which Task commands run.
    virtual boost::asio::any_io_executor task_executor() const = 0;
    virtual Emitter& emitter() = 0;
    // The channel with this id that the calling window created; null when unknown.
    virtual std::shared_ptr<StreamChannel> stream_channel(std::string_view window, std::uint32_t id) = 0;
    // The running application (windows, quit, page addresses); null where there is none.
    virtual std::shared_ptr<shell::AppHandle> app_handle() const { return nullptr; }
};

// Answers one call exactly once: resolve or reject, with compact JSON text.
class CallResponder {
  public:
    using Sink = std::function<void(bool resolved, std::string json)>;

    CallResponder() = default;
    explicit CallResponder(Sink sink);
    CallResponder(CallResponder&&) noexcept;
    CallResponder& operator=(CallResponder&&) noexcept;
    CallResponder(const CallResponder&) = delete;
    CallResponder& operator=(const CallResponder&) = delete;
    ~CallResponder() = default;

    void resolve_json(std::string json);
    void reject_json(std::string json);
    // Rejects with one sentence, written as a JSON string.
    void reject(std::string_view sentence);
    // Rejects with an error's sentence, or its own JSON value when it carries one.
    void reject(const Error& error);
    bool answered() const { return !sink_; }

  private:
    void answer(bool resolved, std::string json);
    Sink sink_;
};

// The arguments: a JSON object of named arguments, or raw bytes.
using CallBody = std::variant<boost::json::object, std::vector<std::uint8_t>>;

struct FrontendCall {
    std::string name;
    CallBody body;
    // The arguments' JSON text exactly as the page sent it (the argument records are read from
    // it, so a key given twice is seen); empty when the call was built without it, in which case
    // `body` is written out once. Wiped with the call: it may hold a password.
    SecretText args_json;
    std::string window = "main";
    // The page connection the call came from (numbered by the shell); 0 when not from a page.
    std::uint64_t page = 0;
    // The id the page's call frame gave the call, by which the page may cancel it; 0 for none.
    std::int64_t call_id = 0;
    std::optional<std::vector<std::string>> permissions;
    std::shared_ptr<ShellContext> shell;
    CallResponder responder;
    // The page's connection; null for calls that come from no page (the in-process shell of tests
    // may leave it out).
    std::shared_ptr<CallOrigin> origin;
    // Set by the dispatcher: the command changes nothing, so it is dropped once its page is gone.
    bool changes_nothing = false;

    // True when the call's page went away and the command changes nothing: its answer could reach
    // no one and nothing else depends on it running.
    bool abandoned() const noexcept { return changes_nothing && origin && !origin->open(); }
};

// The "args" member's text of an invoke frame {"t":"invoke","id":..,"cmd":..,"args":{..}}; empty
// when the frame has none (or is not a JSON object).
std::string invoke_args_text(std::string_view frame_text);

}  // namespace quorv::dispatch
