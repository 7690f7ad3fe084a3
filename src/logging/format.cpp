/*
 * Turns one event and the spans around it into a finished text line, ending in a line feed, that a
 * sink can write as it is. The order is timestamp, level, span names with their fields, target,
 * message, then the event's own fields. Names, values and the message pass through append_escaped,
 * so the raw escape sequences in a line are the style codes added here, and those appear only when
 * `ansi` is true.
 */
#include <time.h>

#include "logging/line_text.hpp"
#include "logging/subscriber.hpp"

namespace quorv::logging {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kItalic = "\x1b[3m";

std::string_view level_colour(Level level) {
    switch (level) {
        case Level::Error:
            return "\x1b[31m";
        case Level::Warn:
            return "\x1b[33m";
        case Level::Info:
            return "\x1b[32m";
        case Level::Debug:
            return "\x1b[34m";
        case Level::Trace:
            return "\x1b[35m";
    }
    return "";
}

void append_timestamp(std::string& out) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    // tm counts years from 1900 and months from 0, hence the two offsets. Nanoseconds are cut, not
    // rounded, to microseconds: 1234567 ns prints as .001234Z.
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900,
                   utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, now.tv_nsec / 1000);
}

void append_styled(std::string& out, std::string_view style, std::string_view text, bool ansi) {
    if (ansi) out += style;
    append_escaped(out, text, kMaxValueBytes);
    if (ansi) out += kReset;
}

void append_fields(std::string& out, std::span<const Field> fields, bool ansi) {
    bool first = true;
    for (const auto& f : fields) {
        if (!first) out += ' ';
        first = false;
        append_styled(out, kItalic, f.name, ansi);
        out += '=';
        append_escaped(out, f.value, kMaxValueBytes);
    }
}

}  // namespace

std::string format_line(const Event& event, std::span<const Span* const> spans, bool ansi) {
    std::string out;
    out.reserve(128 + event.message.size());
    if (ansi) out += kDim;
    append_timestamp(out);
    if (ansi) out += kReset;
    out += ' ';
    auto name = level_name(event.level);
    // Right-aligns the level in five columns: WARN gets one space, ERROR none. The difference is
    // unsigned, so a level name longer than five characters would wrap to a huge count.
    out.append(5 - name.size(), ' ');
    append_styled(out, level_colour(event.level), name, ansi);
    out += ' ';
    for (std::size_t i = 0; i < spans.size(); ++i) {
        append_styled(out, kBold, spans[i]->name(), ansi);
        if (!spans[i]->fields().empty()) {
            append_styled(out, kBold, "{", ansi);
            append_fields(out, spans[i]->fields(), ansi);
            append_styled(out, kBold, "}", ansi);
        }
        // Spans come outermost first, so `a` around `b` with one field gives "a:b{k=v}: " before
        // the target.
        out += i + 1 < spans.size() ? ":" : ": ";
    }
    append_styled(out, kDim, event.target, ansi);
    append_styled(out, kDim, ":", ansi);
    out += ' ';
    append_escaped(out, event.message, kMaxMessageBytes);
    if (!event.fields.empty()) {
        out += ' ';
        append_fields(out, event.fields, ansi);
    }
    out += '\n';
    return out;
}

}  // namespace quorv::logging
