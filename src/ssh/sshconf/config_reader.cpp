/*
 * Turns configuration text into stored options and a trace of line records. load_config_files
 * passes the files in order to load_config_text, which cuts the text into lines for
 * apply_config_line; that function classifies the keyword, splits the arguments, has them
 * evaluated and records the outcome. apply_include feeds included files back into the same line
 * loop, so one ConfigReader gathers options, records and the include count across nesting levels.
 * The `active` flag travels by reference through these calls and says whether the current block
 * applies. Order matters, because store_option does not replace a value: the earlier line or file
 * wins.
 */
#include "ssh/sshconf/config_reader.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <vector>

#include "ssh/sshconf/config_blocks.hpp"
#include "ssh/sshconf/config_lex.hpp"
#include "ssh/sshconf/config_tokens.hpp"
#include "ssh/sshconf/value_parsers.hpp"
#include "text/ascii.hpp"

namespace quorv::ssh::sshconf {

namespace {

// Compared with `>`, so a file at depth 15 may still include others; those are read at depth 16,
// where a further Include line fails.
constexpr unsigned max_include_depth = 15;

// Path order: component by component ("a/b" before "a-b", which plain text order would not give).
bool path_less(const std::string& a, const std::string& b) {
    // A leading slash yields an empty first component: "/etc/x" becomes "", "etc", "x". The views
    // point into `a` and `b`, which outlive the comparison.
    auto components = [](std::string_view path) {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        while (true) {
            const std::size_t slash = path.find('/', start);
            parts.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        return parts;
    };
    const auto ca = components(a);
    const auto cb = components(b);
    return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

// Uses the IgnoreUnknown value stored so far, so that line has to come before the unknown keywords
// it covers. A negated pattern match counts as not ignored.
bool ignored_unknown(const ConfigReader& reader, std::string_view keyword) {
    const auto patterns = reader.options.first(Keyword::IgnoreUnknown);
    if (!patterns) return false;
    return match_pattern_csv(text::ascii_lower(keyword), *patterns, true) == PatternMatch::positive;
}

}  // namespace

// The switch has no default, which lets the compiler warn when a new status is left out; the final
// return only serves values outside the enumeration.
std::string_view line_status_name(LineRecord::Status status) {
    switch (status) {
        case LineRecord::Status::applied:
            return "applied";
        case LineRecord::Status::overridden:
            return "overridden";
        case LineRecord::Status::inactive:
            return "inactive";
        case LineRecord::Status::structure:
            return "structure";
        case LineRecord::Status::error:
            return "error";
        case LineRecord::Status::ignored:
            return "ignored";
        case LineRecord::Status::deprecated:
            return "deprecated";
        case LineRecord::Status::unsupported:
            return "unsupported";
    }
    return "error";
}

std::string keyword_lower_name(Keyword keyword) {
    return text::ascii_lower(keyword_name(keyword));
}

// Copies the keyword and value, because the views passed in point into file text that is gone once
// its loader returns, while the records stay in the reader.
void push_line_record(ConfigReader& reader, const LineSource& source, std::string_view keyword,
                      std::optional<Keyword> keyword_id, std::string_view value, LineRecord::Status status,
                      std::string message) {
    reader.lines.push_back(
        LineRecord{source, std::string(keyword), std::string(value), status, std::move(message), keyword_id});
}

void load_config_files(ConfigReader& reader, std::span<const ConfigFileInput> files) {
    for (const ConfigFileInput& file : files) {
        // A text that is present but empty still counts as given, so the environment is not asked
        // for it.
        std::optional<std::string> text = file.text ? file.text : reader.env.read_file(file.path);
        if (!text) continue;
        // Starts afresh for each file, so a Host block left open at the end of one file does not
        // govern the first lines of the next.
        bool active = true;
        LineFlags flags;
        flags.user_file = file.user;
        load_config_text(reader, *text, file.path, active, flags);
    }
}

std::size_t load_config_text(ConfigReader& reader, std::string_view text, const std::string& file_name,
                             bool& active, const LineFlags& flags) {
    // Drops a UTF-8 byte order mark, which would otherwise become part of the first keyword. Since
    // included files also come through here, the same holds for them.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t count = 0;
    std::size_t start = 0;
    // The loop ends after the piece that has no newline behind it, so a closing newline adds one
    // empty line: "a\n" counts as 2 lines and an empty text as 1.
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        ++count;
        apply_config_line(reader, line, LineSource{file_name, static_cast<unsigned>(count)}, active, flags);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return count;
}

void apply_config_line(ConfigReader& reader, std::string_view line, const LineSource& source, bool& active,
                       const LineFlags& flags) {
    const auto lexed = lex_config_line(line);
    if (!lexed) return;
    const std::string_view keyword = lexed->keyword;
    const std::string_view rest = lexed->rest;
    using S = LineRecord::Status;
    // Tested before the keyword lookup, so a bare keyword is an error even when its name is an
    // ignored or deprecated one, and its record carries no keyword id.
    if (rest.empty()) {
        push_line_record(reader, source, keyword, std::nullopt, rest, S::error,
                         fmt::format("no argument after keyword \"{}\"", keyword));
        return;
    }
    const auto found = lookup_config_keyword(keyword);
    if (const auto* cls = std::get_if<KeywordClass>(&found)) {
        switch (*cls) {
            case KeywordClass::ignored:
                push_line_record(reader, source, keyword, std::nullopt, rest, S::ignored);
                return;
            case KeywordClass::deprecated:
                push_line_record(reader, source, keyword, std::nullopt, rest, S::deprecated);
                return;
            case KeywordClass::unsupported:
                push_line_record(reader, source, keyword, std::nullopt, rest, S::unsupported);
                return;
            case KeywordClass::unknown:
                if (ignored_unknown(reader, keyword)) {
                    push_line_record(reader, source, keyword, std::nullopt, rest, S::ignored);
                } else {
                    push_line_record(reader, source, keyword, std::nullopt, rest, S::error,
                                     fmt::format("Bad configuration option: {}", keyword));
                }
                return;
        }
    }
    const Keyword id = std::get<Keyword>(found);
    auto words = split_config_args(rest, true);
    if (!words) {
        push_line_record(reader, source, keyword, id, rest, S::error, words.message());
        return;
    }
    // Taken before the evaluation, which receives `active` by reference and may change it. The
    // choice between overridden and inactive below must reflect the block the line itself stood
    // in.
    const bool was_active = active;
    auto outcome = resolve_config_keyword(reader, id, *words, rest, source, active, flags);
    if (!outcome) {
        push_line_record(reader, source, keyword, id, rest, S::error, outcome.message());
        return;
    }
    switch (*outcome) {
        case KeywordOutcome::stored:
            push_line_record(reader, source, keyword, id, rest, S::applied);
            break;
        // One outcome covers two cases. A second Port line in an applying block is overridden; the
        // same line in a block that does not apply is inactive.
        case KeywordOutcome::not_stored:
            push_line_record(reader, source, keyword, id, rest, was_active ? S::overridden : S::inactive);
            break;
        case KeywordOutcome::structure:
            push_line_record(reader, source, keyword, id, rest, S::structure);
            break;
    }
}

std::string include_bound_refusal(std::string_view path) {
    return fmt::format(
        "The OpenSSH configuration {} was not used: its Include lines name more than {} files, the most "
        "Quorv reads for one configuration.",
        path, max_included_files);
}

// Works through the words in order, and an error return does not undo what earlier words did:
// their files' options and records remain in the reader.
Status apply_include(ConfigReader& reader, std::span<const std::string> words, const LineSource& source,
                     bool& active, const LineFlags& flags) {
    if (words.empty()) return make_error("no argument after keyword \"include\"");
    if (flags.depth > max_include_depth) return make_error("Too many recursive configuration includes");
    for (const std::string& word : words) {
        if (word.empty()) return make_error("keyword include empty argument");
        // Built anew for each word, since the files read for the previous word may have set Port,
        // User or another option that the tokens draw on.
        const TokenContext tokens = reading_token_context(reader);
        auto expanded =
            expand_config_tokens(word, tokens, ExpansionMode::client, true, env_lookup(reader.env));
        // A failed expansion gets its own error record and skips just this word; the remaining
        // words are still processed.
        if (!expanded) {
            push_line_record(
                reader, source, "Include", Keyword::Include, word, LineRecord::Status::error,
                fmt::format("Unable to expand user config file '{}': {}", word, expanded.message()));
            continue;
        }
        std::string path = std::move(*expanded);
        if (!path.empty() && path.front() == '~' && !flags.user_file) {
            return make_error(fmt::format("bad include path {}.", path));
        }
        // A path is anchored when it starts with a slash, backslash or tilde, or has a colon as
        // its second character, as in "C:/x". A tilde gets this far only in a user file.
        const bool anchored =
            (!path.empty() && (path.front() == '/' || path.front() == '\\' || path.front() == '~')) ||
            (path.size() >= 3 && path[1] == ':');
        if (!anchored) {
            path = fmt::format(
                "{}/{}", flags.user_file ? std::string("~/.ssh") : reader.env.system_config_dir(), path);
        }
        path = expand_home_prefix(path, reader.env.home_dir());
        std::vector<std::string> matches = reader.env.glob(path);
        std::sort(matches.begin(), matches.end(), path_less);
        // Included files begin with the state at the Include line, and it is put back after each
        // one. Without that, a Host line inside an included file would decide whether the next
        // file or the lines after the Include apply.
        const bool remembered = active;
        for (const std::string& match : matches) {
            // The count lives in the reader and spans all nesting levels. With 1023 files read one
            // more is allowed; at 1024 the next match fails. An error in a nested Include ends
            // only that line, so the flag is what keeps the fact for the whole resolution.
            if (reader.included_files >= max_included_files) {
                reader.include_bound_reached = true;
                return make_error(
                    fmt::format("Too many included configuration files (max {})", max_included_files));
            }
            std::optional<std::string> text = reader.env.read_file(match);
            // An unreadable match is passed over without a record and does not add to the count.
            if (!text) continue;
            ++reader.included_files;
            LineFlags inner = flags;
            inner.command_line = false;
            inner.depth = flags.depth + 1;
            // Files are read even when the Include line lies in a block that does not apply, so
            // their lines reach the trace. Once set, the flag is inherited by every deeper level,
            // whatever `active` says there.
            inner.never_match = flags.never_match || !remembered;
            load_config_text(reader, *text, match, active, inner);
            active = remembered;
        }
    }
    return ok_status();
}

// Checks the upper limit only; an empty list passes, and a missing argument is for the caller to
// handle.
Status check_arg_count(std::span<const std::string> words, Keyword keyword, std::size_t max) {
    if (words.size() > max) {
        return make_error(
            fmt::format("keyword {} extra arguments at end of line", keyword_lower_name(keyword)));
    }
    return ok_status();
}

Result<std::string> first_arg(std::span<const std::string> words, std::string_view what) {
    // A quoted empty word counts as missing too. Words after the first are not looked at, so a
    // caller that accepts just one needs check_arg_count as well.
    if (words.empty() || words.front().empty()) return make_error(fmt::format("Missing {}argument.", what));
    return words.front();
}

// Both refusals return the same outcome; apply_config_line tells them apart by the block state it
// saved.
KeywordOutcome store_option(ConfigReader& reader, Keyword keyword, std::vector<std::string> words,
                            const LineSource& source, bool active) {
    if (!active) return KeywordOutcome::not_stored;
    return reader.options.insert(keyword, std::move(words), source.file, source.line)
               ? KeywordOutcome::stored
               : KeywordOutcome::not_stored;
}

Result<std::string> check_choice_option(std::span<const std::string> words, Keyword keyword,
                                        std::span<const ChoiceWord> table) {
    QUORV_CHECK(check_arg_count(words, keyword, 1));
    // With no words, an empty optional goes to parse_choice_word, which decides what a missing
    // word means.
    const std::optional<std::string_view> word =
        words.empty() ? std::nullopt : std::optional<std::string_view>(words.front());
    QUORV_TRY(const std::string_view stored, parse_choice_word(word, table));
    return std::string(stored);
}

// Shows the keyword in its table spelling, unlike check_arg_count, which uses the lower-case form.
std::string format_bad_algorithms(Keyword keyword, std::string_view value, std::string_view detail) {
    return fmt::format("Bad SSH2 {} spec '{}': {}", keyword_name(keyword), value, detail);
}

}  // namespace quorv::ssh::sshconf
