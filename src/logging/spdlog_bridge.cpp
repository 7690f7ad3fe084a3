// Records written through spdlog's default logger (by libraries and tools that use spdlog)
// go to our subscriber, with the logger's name as the target.
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>

#include "logging/log.hpp"

namespace quorv::logging {

namespace {

// The null mutex is enough because this sink keeps no state of its own and the sinks behind the
// subscriber lock for themselves.
class ForwardingSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        Level level = Level::Trace;
        switch (msg.level) {
            case spdlog::level::critical:
            case spdlog::level::err:
                level = Level::Error;
                break;
            case spdlog::level::warn:
                level = Level::Warn;
                break;
            case spdlog::level::info:
                level = Level::Info;
                break;
            case spdlog::level::debug:
                level = Level::Debug;
                break;
            case spdlog::level::trace:
                level = Level::Trace;
                break;
            default:
                return;
        }
        std::string_view target(msg.logger_name.data(), msg.logger_name.size());
        // The logger installed below has an empty name, so its records appear under "spdlog";
        // named loggers keep their own.
        if (target.empty()) target = "spdlog";
        if (!enabled(level, target)) return;
        std::string_view text(msg.payload.data(), msg.payload.size());
        // The views point into `msg`, which works because dispatch formats and writes the line
        // before it returns.
        detail::dispatch(Event{level, target, text, {}});
    }
    // Nothing is held back here, so there is nothing to flush.
    void flush_() override {}
};

// A cast would not do: spdlog's numbers grow with severity, LevelFilter's with verbosity.
spdlog::level::level_enum to_spdlog(LevelFilter level) {
    switch (level) {
        case LevelFilter::Off:
            return spdlog::level::off;
        case LevelFilter::Error:
            return spdlog::level::err;
        case LevelFilter::Warn:
            return spdlog::level::warn;
        case LevelFilter::Info:
            return spdlog::level::info;
        case LevelFilter::Debug:
            return spdlog::level::debug;
        case LevelFilter::Trace:
            return spdlog::level::trace;
    }
    return spdlog::level::off;
}

}  // namespace

// Replaces the default logger and its sinks. Records more verbose than `max_level` are stopped by
// spdlog before they reach the sink. The level is set here once, so a more verbose ScopedDefault
// does not raise it.
void install_spdlog_bridge(LevelFilter max_level) {
    auto logger = std::make_shared<spdlog::logger>("", std::make_shared<ForwardingSink>());
    logger->set_level(to_spdlog(max_level));
    spdlog::set_default_logger(std::move(logger));
}

}  // namespace quorv::logging
