// The events the back end sends to the page, declared once each: an `Event<Payload>` names the
// event (or a name pattern with one parameter in braces, "pty-data-{id}", one event per connection)
// and its payload type, a described record or a plain value the record writer writes. A core sends
// through an `EventSink`, which takes only declared events: the name and the JSON both come from
// the declaration. Each area declares its events in its own folder (<area>/events.hpp); the command
// layer lists them all (ipc/events/declared.hpp), which gives the front end's event map and the set
// of names the emitter lets through.
#pragma once

#include <boost/json/value.hpp>

#include <concepts>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/result.hpp"
#include "records/records.hpp"

namespace quorv::records {

template <class Payload>
struct Event {
    using payload_type = Payload;
    // The name, or the name with its parameter as "{...}" ("ssh-data-{id}").
    std::string_view pattern;
    // For a payload built as JSON by hand (a `boost::json::value`): its TypeScript type, which the
    // payload type cannot give. Empty for every other payload.
    std::string_view hand_type = {};
};

// True when the pattern has a "{...}" parameter.
bool has_parameter(std::string_view pattern);
// The name of one event of `pattern`: the parameter replaced by `parameter`; a fixed name as it is.
std::string event_name(std::string_view pattern, std::string_view parameter = {});
// True when `name` is `pattern` (fixed) or fits it with any text in place of the parameter.
bool name_fits(std::string_view pattern, std::string_view name);

// The sending side of the events given to a core. Empty: nothing is delivered, and every send
// fails ("No page receives events.").
class EventSink {
    template <class F>
    struct is_function : std::false_type {};
    template <class S>
    struct is_function<std::function<S>> : std::true_type {};

  public:
    // `window` empty means every window.
    using Deliver =
        std::function<Status(std::string_view window, std::string_view name, std::string payload)>;

    EventSink() = default;
    // From a deliverer to a window or every window; an empty std::function gives an empty sink.
    template <class F>
    requires std::is_invocable_r_v<Status, F&, std::string_view, std::string_view, std::string> &&
        (!std::same_as<std::remove_cvref_t<F>, EventSink>)
            EventSink(F deliver) {  // NOLINT(google-explicit-constructor): an announcer is a sink
        if constexpr (is_function<F>::value)
            if (!deliver) return;
        deliver_ = std::move(deliver);
    }
    // From a deliverer to every window, returning a status or nothing.
    template <class F>
    requires((std::is_invocable_v<F&, std::string_view, std::string> ||
              std::is_invocable_v<F&, std::string, std::string>)&&!std::
                 is_invocable_v<F&, std::string_view, std::string_view, std::string> &&
             !std::same_as<std::remove_cvref_t<F>, EventSink>)
        EventSink(F deliver) {  // NOLINT(google-explicit-constructor)
        if constexpr (is_function<F>::value)
            if (!deliver) return;
        deliver_ = [f = std::move(deliver)](std::string_view, std::string_view name,
                                            std::string payload) mutable {
            if constexpr (std::is_invocable_v<F&, std::string_view, std::string>)
                return finished(f, name, std::move(payload));
            else
                return finished(f, std::string(name), std::move(payload));
        };
    }

    explicit operator bool() const noexcept { return static_cast<bool>(deliver_); }
    // The deliverer underneath, for code that passes events on by name (a relay, a test's peer).
    operator Deliver() const { return deliver_; }  // NOLINT(google-explicit-constructor)

    // An event with a fixed name, to every window.
    template <class P>
    Status send(const Event<P>& event, const std::type_identity_t<P>& payload) const {
        return deliver({}, event_name(event.pattern), payload);
    }
    // One event of a pattern ("pty-data-{id}" with `parameter` as the id), to every window.
    template <class P>
    Status send(const Event<P>& event, std::string_view parameter,
                const std::type_identity_t<P>& payload) const {
        return deliver({}, event_name(event.pattern, parameter), payload);
    }
    // An event with a fixed name, to the window with this label only.
    template <class P>
    Status send_to(std::string_view window, const Event<P>& event,
                   const std::type_identity_t<P>& payload) const {
        return deliver(window, event_name(event.pattern), payload);
    }

  private:
    template <class F, class Name>
    static Status finished(F& f, Name name, std::string payload) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, Name, std::string>>) {
            f(std::move(name), std::move(payload));
            return {};
        } else {
            return Status(f(std::move(name), std::move(payload)));
        }
    }
    template <class P>
    Status deliver(std::string_view window, const std::string& name, const P& payload) const {
        if (!deliver_) return make_error("No page receives events.");
        return deliver_(window, name, to_json(payload));
    }

    Deliver deliver_;
};

}  // namespace quorv::records
