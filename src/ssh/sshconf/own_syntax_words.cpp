// Keywords of one or two words with a grammar of their own.
#include <algorithm>
#include <array>

#include "ssh/sshconf/env_refs.hpp"
#include "ssh/sshconf/log_level_names.hpp"
#include "ssh/sshconf/own_syntax.hpp"
#include "ssh/sshconf/value_parsers.hpp"
#include "text/ascii.hpp"

namespace quorv::ssh::sshconf::own_syntax {
namespace {

// The left word is what the user may write, the right one what gets stored, so readers of the
// option need to know just "yes" and "no".
constexpr std::array<ChoiceWord, 4> flag_words{{
    {"true", "yes"},
    {"false", "no"},
    {"yes", "yes"},
    {"no", "no"},
}};

constexpr std::array<ChoiceWord, 6> add_keys_words{{
    {"true", "yes"},
    {"false", "no"},
    {"yes", "yes"},
    {"no", "no"},
    {"ask", "ask"},
    {"confirm", "confirm"},
}};

constexpr std::array<std::string_view, 5> hash_algorithms = {"MD5", "SHA1", "SHA256", "SHA384", "SHA512"};

constexpr std::array<std::string_view, 12> syslog_facilities = {
    "DAEMON", "USER",   "AUTH",   "AUTHPRIV", "LOCAL0", "LOCAL1",
    "LOCAL2", "LOCAL3", "LOCAL4", "LOCAL5",   "LOCAL6", "LOCAL7",
};

// The first word, or the empty word when the line has none.
std::string_view first_or_empty(const KeywordLine& line) {
    // The view points into line.words and must not outlive the line.
    return line.words.empty() ? std::string_view{} : std::string_view(line.words[0]);
}

// Changes a to z alone, whatever the locale; other bytes pass through as they are.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool is_one_of_ignoring_case(std::string_view word, std::span<const std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return equals_ignoring_ascii_case(name, word); });
}

// Passes on the line's source and active flag. Callers validate first and call this last, so a bad
// argument is reported even on a line that is not active.
KeywordOutcome store(ConfigReader& reader, Keyword keyword, const KeywordLine& line,
                     std::vector<std::string> words) {
    return store_option(reader, keyword, std::move(words), line.source, line.active);
}

Error invalid_time() {
    return line_error("invalid time value.");
}

// The checks every one-word keyword starts with: at most one word, and a non-empty first word.
Result<std::string> single_word(const KeywordLine& line, Keyword keyword, std::string_view what = {}) {
    // The count is checked before the word itself, so a line with too many words fails for that
    // reason even if its first word is empty.
    QUORV_CHECK(check_arg_count(line.words, keyword, 1));
    return first_arg(line.words, what);
}

}  // namespace

// Stores one or two words. "true" becomes {"yes"}, "confirm 5m" becomes {"confirm", "5m"}, and a
// bare "5m" becomes {"yes", "5m"}, so the first stored word is a choice word in each case and a
// lifetime, if given, comes second.
Outcome add_keys_to_agent(ConfigReader& reader, const KeywordLine& line) {
    QUORV_CHECK(check_arg_count(line.words, Keyword::AddKeysToAgent, 2));
    const std::string_view first = first_or_empty(line);
    const Result<std::string_view> choice = parse_choice_word(first, add_keys_words);
    if (choice) {
        if (line.words.size() < 2)
            return store(reader, Keyword::AddKeysToAgent, line, {std::string(*choice)});
        // A lifetime may follow "confirm" and no other choice word: "ask 5m" and "yes 5m" are
        // refused here.
        if (*choice != "confirm") return line_error("unsupported option");
        if (!parse_time_seconds(line.words[1])) return invalid_time();
        return store(reader, Keyword::AddKeysToAgent, line, {"confirm", line.words[1]});
    }
    // A bare lifetime: add keys for that long.
    if (line.words.size() < 2 && parse_time_seconds(first)) {
        return store(reader, Keyword::AddKeysToAgent, line, {"yes", std::string(first)});
    }
    return line_error("unsupported option");
}

Outcome control_persist(ConfigReader& reader, const KeywordLine& line) {
    QUORV_TRY(const std::string word, single_word(line, Keyword::ControlPersist, "ControlPersist "));
    // These four words match in lower case only, and the word is stored as written: unlike in
    // forward_agent, "true" is not turned into "yes". Code that reads the option has to accept
    // both spellings as well as a time.
    const bool flag = word == "yes" || word == "no" || word == "true" || word == "false";
    if (!flag && !parse_time_seconds(word)) return line_error("Bad ControlPersist argument.");
    return store(reader, Keyword::ControlPersist, line, {word});
}

Outcome escape_char(ConfigReader& reader, const KeywordLine& line) {
    QUORV_TRY(const std::string word, single_word(line, Keyword::EscapeChar));
    // Caret form: "^" and one byte from 64 to 127. "^]" passes, as "]" is 93, while "^1" fails, as
    // "1" is 49. The cast gives bytes above 127 the same value whether plain char is signed or
    // not.
    const bool caret = word.size() == 2 && word[0] == '^' && static_cast<unsigned char>(word[1]) >= 64 &&
                       static_cast<unsigned char>(word[1]) <= 127;
    // A single byte of any value is accepted, so "^" alone stands for itself.
    if (word.size() != 1 && !caret && word != "none") return line_error("Bad escape character.");
    return store(reader, Keyword::EscapeChar, line, {word});
}

Outcome fingerprint_hash(ConfigReader& reader, const KeywordLine& line) {
    QUORV_TRY(const std::string word, single_word(line, Keyword::FingerprintHash));
    // Matching ignores case, and the name is stored in lower case: "Sha256" is kept as "sha256". A
    // reader of the option should compare with the lower-case form.
    if (!is_one_of_ignoring_case(word, hash_algorithms)) {
        return line_error("Invalid hash algorithm \"" + word + "\".");
    }
    return store(reader, Keyword::FingerprintHash, line, {text::ascii_lower(word)});
}

Outcome forward_agent(ConfigReader& reader, const KeywordLine& line) {
    QUORV_TRY(const std::string word, single_word(line, Keyword::ForwardAgent));
    // Flag words are tried first, so "yes" or "no" is not taken for a socket. Whatever is not a
    // flag must pass the socket check and is then stored unchanged.
    if (const Result<std::string_view> flag = parse_choice_word(word, flag_words)) {
        return store(reader, Keyword::ForwardAgent, line, {std::string(*flag)});
    }
    QUORV_CHECK(check_agent_socket_arg(word));
    return store(reader, Keyword::ForwardAgent, line, {word});
}

Outcome identity_agent(ConfigReader& reader, const KeywordLine& line) {
    QUORV_TRY(const std::string word, single_word(line, Keyword::IdentityAgent));
    // There is no flag step here as in forward_agent: a word such as "yes" goes straight to the
    // socket check.
    QUORV_CHECK(check_agent_socket_arg(word));
    return store(reader, Keyword::IdentityAgent, line, {word});
}

Outcome ipqos(ConfigReader& reader, const KeywordLine& line) {
    QUORV_CHECK(check_arg_count(line.words, Keyword::IPQoS, 2));
    const std::string_view first = first_or_empty(line);
    if (!is_ipqos_value(first)) return line_error("Bad IPQoS value: " + std::string(first));
    // The second word is optional. When it is left out, one value is stored and not a copied pair,
    // so a reader must handle both lengths.
    if (line.words.size() == 2 && !is_ipqos_value(line.words[1])) {
        return line_error("Bad IPQoS value: " + line.words[1]);
    }
    return store(reader, Keyword::IPQoS, line, {line.words.begin(), line.words.end()});
}

Outcome log_level(ConfigReader& reader, const KeywordLine& line) {
    QUORV_CHECK(check_arg_count(line.words, Keyword::LogLevel, 1));
    const std::string_view word = first_or_empty(line);
    // The word is checked as typed and stored in upper case, which gives later readers one
    // spelling to compare with.
    if (!parse_log_level(word)) return line_error("unsupported log level '" + std::string(word) + "'");
    return store(reader, Keyword::LogLevel, line, {ascii_upper(word)});
}

Outcome obscure_keystroke_timing(ConfigReader& reader, const KeywordLine& line) {
    QUORV_CHECK(check_arg_count(line.words, Keyword::ObscureKeystrokeTiming, 1));
    // The count check above sets just the upper limit, so the empty line has to be caught before
    // words[0] is read.
    if (line.words.empty()) return line_error("missing argument");
    const std::string& word = line.words[0];
    if (word == "yes" || word == "true") return store(reader, Keyword::ObscureKeystrokeTiming, line, {"yes"});
    if (word == "no" || word == "false") return store(reader, Keyword::ObscureKeystrokeTiming, line, {"no"});
    constexpr std::string_view interval = "interval:";
    if (word.starts_with(interval)) {
        // For "interval:20" the number parsed is "20". Text that is not a number leaves through
        // QUORV_TRY with the parser's own error, before the range test.
        QUORV_TRY(const std::int32_t milliseconds,
                  parse_config_int(std::string_view(word).substr(interval.size())));
        // Both ends are allowed: 1 and 1000 pass, 0 and 1001 do not. The whole word is stored with
        // its prefix, so a reader has to strip "interval:" again.
        if (milliseconds < 1 || milliseconds > 1000) return line_error("value out of range.");
        return store(reader, Keyword::ObscureKeystrokeTiming, line, {word});
    }
    return line_error("unsupported argument \"" + word + "\"");
}

Outcome port(ConfigReader& reader, const KeywordLine& line) {
    QUORV_TRY(const std::string word, single_word(line, Keyword::Port));
    const std::optional<std::uint16_t> number = parse_port(word);
    // Port 0 parses as a number but is refused here. The parsed number is what gets stored,
    // written as plain decimal, not the user's text.
    if (!number || *number == 0) return line_error("Bad port '" + word + "'.");
    return store(reader, Keyword::Port, line, {std::to_string(*number)});
}

Outcome rekey_limit(ConfigReader& reader, const KeywordLine& line) {
    QUORV_CHECK(check_arg_count(line.words, Keyword::RekeyLimit, 2));
    QUORV_TRY(const std::string size, first_arg(line.words));
    if (size != "default") {
        const std::optional<std::int64_t> bytes = parse_size_value(size);
        if (!bytes) return line_error("Bad number '" + size + "'");
        // Sizes from 1 to 15 bytes are refused, while 0 and 16 pass this test. The word "default"
        // skips the size parsing altogether.
        if (*bytes >= 1 && *bytes <= 15) return line_error("RekeyLimit too small");
    }
    // The optional second word is a time or "none". Both words are stored as typed, so units have
    // to be parsed again by whoever uses the option.
    if (line.words.size() == 2 && line.words[1] != "none" && !parse_time_seconds(line.words[1])) {
        return invalid_time();
    }
    return store(reader, Keyword::RekeyLimit, line, {line.words.begin(), line.words.end()});
}

Outcome stream_local_bind_mask(ConfigReader& reader, const KeywordLine& line) {
    QUORV_TRY(const std::string word,
              single_word(line, Keyword::StreamLocalBindMask, "StreamLocalBindMask "));
    // The leading octal digits; what follows them is not looked at.
    std::size_t digits = 0;
    unsigned mask = 0;
    while (digits < word.size() && word[digits] >= '0' && word[digits] <= '7') {
        // The cap at octal 1000 (512) keeps long input from wrapping round to a small,
        // valid-looking mask. "0177" runs 0, 1, 15, 127. "7777" runs 7, 63, 511, then 4095 is cut
        // to 512; further digits keep it at 512, so the test after the loop still refuses it.
        mask = std::min(mask * 8 + static_cast<unsigned>(word[digits] - '0'), 01000u);
        ++digits;
    }
    // A word that does not start with an octal digit, such as "8", leaves digits at 0 and is
    // refused; without that test it would pass as mask 0.
    if (digits == 0 || mask > 0777) return line_error("Bad mask.");
    return store(reader, Keyword::StreamLocalBindMask, line, {word});
}

Outcome syslog_facility(ConfigReader& reader, const KeywordLine& line) {
    QUORV_CHECK(check_arg_count(line.words, Keyword::SyslogFacility, 1));
    const std::string_view word = first_or_empty(line);
    // An empty line gives an empty word here, which matches no name in the table and so ends in
    // this error too.
    if (!is_one_of_ignoring_case(word, syslog_facilities)) {
        return line_error("unsupported log facility '" + std::string(word) + "'");
    }
    return store(reader, Keyword::SyslogFacility, line, {ascii_upper(word)});
}

Outcome tunnel_device(ConfigReader& reader, const KeywordLine& line) {
    QUORV_TRY(const std::string word, single_word(line, Keyword::TunnelDevice));
    // Checked for form and stored as typed; no device is opened at this point.
    if (!is_tunnel_device(word)) return line_error("Bad tun device.");
    return store(reader, Keyword::TunnelDevice, line, {word});
}

Outcome gssapi_kex_algorithms(ConfigReader& reader, const KeywordLine& line) {
    QUORV_TRY(const std::string word, single_word(line, Keyword::GSSAPIKexAlgorithms));
    // The list is accepted or refused as a whole, and its order is kept. option_weakening_reason
    // later splits it at commas.
    if (!is_gss_kex_list(word)) return line_error("Bad GSSAPI KexAlgorithms '" + word + "'.");
    return store(reader, Keyword::GSSAPIKexAlgorithms, line, {word});
}

}  // namespace quorv::ssh::sshconf::own_syntax
