// The logging interface every module uses:
//
//   QLOG_INFO("quorv_lib::hardening", "Process memory protected from other programs");
//   QLOG_WARN(target, "Process memory protection unavailable: {}", err);
//   QLOG_DEBUG(target, "Channel opened").field("id", id).field("window", size);
//
// The format string is checked at compile time (fmt). Nothing is formatted when no subscriber
// admits the level for the target.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "logging/event.hpp"
#include "logging/level.hpp"

namespace quorv::logging {

namespace detail {
// The most verbose level any installed subscriber (process-wide or per thread) admits.
extern std::atomic<int> max_level_hint;
bool enabled_slow(Level level, std::string_view target) noexcept;
void dispatch(const Event& event);
}  // namespace detail

// True when the current subscriber would write a record of `level` for `target`.
inline bool enabled(Level level, std::string_view target) noexcept {
    if (static_cast<int>(level) > detail::max_level_hint.load(std::memory_order_relaxed)) return false;
    return detail::enabled_slow(level, target);
}

// Collects one record; the QLOG_* macros hand it to the subscriber at the end of the statement.
class EventBuilder {
  public:
    EventBuilder(Level level, std::string_view target, std::string message)
        : level_(level), target_(target), message_(std::move(message)) {}

    template <class T>
    EventBuilder& field(std::string_view name, const T& value) {
        fields_.emplace_back(name, value);
        return *this;
    }

    void emit() const { detail::dispatch(Event{level_, target_, message_, fields_}); }

  private:
    Level level_;
    std::string_view target_;
    std::string message_;
    std::vector<Field> fields_;
};

namespace detail {
struct Emit {
    void operator&(const EventBuilder& builder) const { builder.emit(); }
};
}  // namespace detail

}  // namespace quorv::logging

#define QLOG_EVENT(level, target, ...)            \
    !::quorv::logging::enabled((level), (target)) \
        ? (void)0                                 \
        : ::quorv::logging::detail::Emit() &      \
              ::quorv::logging::EventBuilder((level), (target), ::fmt::format(__VA_ARGS__))

#define QLOG_ERROR(target, ...) QLOG_EVENT(::quorv::logging::Level::Error, target, __VA_ARGS__)
#define QLOG_WARN(target, ...) QLOG_EVENT(::quorv::logging::Level::Warn, target, __VA_ARGS__)
#define QLOG_INFO(target, ...) QLOG_EVENT(::quorv::logging::Level::Info, target, __VA_ARGS__)
#define QLOG_DEBUG(target, ...) QLOG_EVENT(::quorv::logging::Level::Debug, target, __VA_ARGS__)
#define QLOG_TRACE(target, ...) QLOG_EVENT(::quorv::logging::Level::Trace, target, __VA_ARGS__)
