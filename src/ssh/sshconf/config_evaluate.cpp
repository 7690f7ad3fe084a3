// The evaluation of one keyword line: structure lines, the shared grammars (yes/no words, other
// choice words, single words, integers, time values, algorithm lists, file lists, commands,
// identity and certificate files) and the hand-over of the keywords with a grammar of their own.
#include <fmt/format.h>
#include <array>

#include "ssh/sshconf/config_blocks.hpp"
#include "ssh/sshconf/config_grammar_tables.hpp"
#include "ssh/sshconf/config_reader.hpp"
#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::sshconf {

namespace {

using K = Keyword;

// A linear scan over a short brace list; an empty list gives false.
bool is_one_of(Keyword keyword, std::initializer_list<Keyword> list) {
    for (Keyword k : list) {
        if (k == keyword) return true;
    }
    return false;
}

// Handles the lines that decide whether later lines count. `active` is both input and output: Host
// and Match set it for the lines below them, and Include receives it so that the included text can
// start from the current state.
Result<KeywordOutcome> structure_line(ConfigReader& reader, Keyword keyword,
                                      std::span<const std::string> words, const LineSource& source,
                                      bool& active, const LineFlags& flags) {
    // This test comes before any work, so a refused option leaves `active` and the reader as they
    // were.
    if (flags.command_line) {
        return make_error(
            fmt::format("{} directive not supported as a command-line option", keyword_name(keyword)));
    }
    if (keyword == K::Host) {
        QUORV_CHECK(apply_host_line(reader, words, active, flags));
    } else if (keyword == K::Match) {
        // The criteria are evaluated even when `never_match` is set, so an error in the Match line
        // is still reported; only afterwards is the result replaced by false.
        QUORV_TRY(const bool matched, eval_match_line(reader, words));
        active = flags.never_match ? false : matched;
    } else {
        // Whatever is neither Host nor Match is taken for Include. This relies on the filter in
        // resolve_config_keyword, which lets just these three keywords through.
        QUORV_CHECK(apply_include(reader, words, source, active, flags));
    }
    return KeywordOutcome::structure;
}

// Stores one word as first_arg returns it, with no check of its content here. The argument checks
// run before `active` matters, so a malformed line inside a block that does not match is still an
// error.
Result<KeywordOutcome> single_word(ConfigReader& reader, Keyword keyword, std::span<const std::string> words,
                                   const LineSource& source, bool active) {
    QUORV_CHECK(check_arg_count(words, keyword, 1));
    QUORV_TRY(std::string word, first_arg(words));
    return store_option(reader, keyword, {std::move(word)}, source, active);
}

Result<KeywordOutcome> integer(ConfigReader& reader, Keyword keyword, std::span<const std::string> words,
                               const LineSource& source, bool active) {
    QUORV_CHECK(check_arg_count(words, keyword, 1));
    // An empty argument list is passed on as an empty view, which leaves the error to the integer
    // parser and avoids calling front() on an empty span.
    QUORV_TRY(const std::int64_t value, parse_config_int(words.empty() ? std::string_view() : words.front()));
    // The parsed number is written back as decimal text, so the stored value is the normal
    // spelling of the number and not the characters of the line.
    return store_option(reader, keyword, {std::to_string(value)}, source, active);
}

// Checks the time value but stores the word as written. The number of seconds found by the parser
// is thrown away, so the stored option still carries its unit letters, if any.
Result<KeywordOutcome> time_value(ConfigReader& reader, Keyword keyword, std::span<const std::string> words,
                                  const LineSource& source, bool active) {
    QUORV_CHECK(check_arg_count(words, keyword, 1));
    // The lines below read words.front() without a guard and depend on this test.
    if (words.empty() || words.front().empty()) return make_error("missing time value.");
    // "none" is valid but writes nothing: store_option is not called, and an active line merely
    // reports `stored`. A value set by an earlier line therefore stays, and a later line finds no
    // entry made by this one. The comparison is exact, so "None" goes on to the time parser.
    if (words.front() == "none") return active ? KeywordOutcome::stored : KeywordOutcome::not_stored;
    if (!parse_time_seconds(words.front())) return make_error("invalid time value.");
    return store_option(reader, keyword, {words.front()}, source, active);
}

Result<KeywordOutcome> algorithm_list(ConfigReader& reader, Keyword keyword,
                                      std::span<const std::string> words, const LineSource& source,
                                      bool active) {
    QUORV_CHECK(check_arg_count(words, keyword, 1));
    QUORV_TRY(std::string word, first_arg(words));
    // The check yields only an error or a pass; the list is stored as written. `word` must stay
    // intact until the error text has been built, which is why it is moved in the last step.
    auto checked = check_algorithm_list(word, known_algorithm_names(keyword));
    if (!checked) return make_error(format_bad_algorithms(keyword, word, checked.message()));
    return store_option(reader, keyword, {std::move(word)}, source, active);
}

// Accepts several words and checks each before storing, so one bad entry rejects the whole line
// and nothing of it is kept.
Result<KeywordOutcome> file_list(ConfigReader& reader, Keyword keyword, std::span<const std::string> words,
                                 const LineSource& source, bool active) {
    const std::string lower = keyword_lower_name(keyword);
    if (words.empty()) return make_error(fmt::format("no {} specified", keyword_name(keyword)));
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].empty()) return make_error(fmt::format("keyword {} empty argument", lower));
        // "none" in any letter case is accepted as the single argument and stored like a path.
        // With company it fails in either position: both "none a" and "a NONE" are errors.
        if (equals_ignoring_ascii_case(words[i], "none") && words.size() > 1) {
            return make_error(fmt::format("keyword {} \"none\" argument must appear alone.", lower));
        }
    }
    // The limit holds for the two known-hosts keywords only: 32 files pass and 33 fail. LogVerbose
    // and RevokedHostKeys have no limit here.
    if ((keyword == K::GlobalKnownHostsFile || keyword == K::UserKnownHostsFile) && words.size() > 32) {
        return make_error(fmt::format("too many {} entries.", lower));
    }
    return store_option(reader, keyword, {words.begin(), words.end()}, source, active);
}

// Works on the raw text instead of the split words, so quotes, backslashes and inner spacing reach
// the stored command unchanged.
Result<KeywordOutcome> command(ConfigReader& reader, Keyword keyword, std::string_view raw,
                               const LineSource& source, bool active) {
    // Removes a leading run of blanks and equals signs: "= nc %h %p" becomes "nc %h %p". Text made
    // up of such characters alone is stored as an empty command.
    while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t' || raw.front() == '='))
        raw.remove_prefix(1);
    return store_option(reader, keyword, {std::string(raw)}, source, active);
}

// Identity and certificate files add up over lines, so they go into the reader's own lists instead
// of through store_option. Each entry keeps the source of the line that named it.
Result<KeywordOutcome> path_list(ConfigReader& reader, Keyword keyword, std::span<const std::string> words,
                                 const LineSource& source, bool active) {
    QUORV_CHECK(check_arg_count(words, keyword, 1));
    QUORV_TRY(std::string word, first_arg(words));
    // The argument has been checked by now, but an inactive line neither adds an entry nor runs
    // into the limit.
    if (!active) return KeywordOutcome::not_stored;
    auto& list = keyword == K::IdentityFile ? reader.identity_files : reader.certificate_files;
    // The limit is tested before the search for duplicates, so once the list is full even a path
    // already in it is refused.
    if (list.size() >= max_identity_files) return make_error("Too many identity files specified (max 100).");
    // A repeated path counts as stored, but the first entry keeps its place and its source. Paths
    // are compared as exact strings, so two spellings of one file make two entries.
    for (const PathEntry& entry : list) {
        if (entry.path == word) return KeywordOutcome::stored;
    }
    list.push_back(PathEntry{std::move(word), source});
    return KeywordOutcome::stored;
}

}  // namespace

// resolve_config_keyword asks this before it tries the shared grammars. A keyword listed here
// therefore never reaches the choice, integer, time or list handling, even if one of those also
// names it.
bool has_own_syntax(Keyword keyword) {
    return is_one_of(keyword, {K::AddKeysToAgent,
                               K::CanonicalDomains,
                               K::CanonicalizePermittedCNAMEs,
                               K::ChannelTimeout,
                               K::ControlPersist,
                               K::DynamicForward,
                               K::EscapeChar,
                               K::FingerprintHash,
                               K::ForwardAgent,
                               K::IdentityAgent,
                               K::IPQoS,
                               K::LocalForward,
                               K::LogLevel,
                               K::ObscureKeystrokeTiming,
                               K::PermitRemoteOpen,
                               K::Port,
                               K::ProxyJump,
                               K::RefuseConnection,
                               K::RekeyLimit,
                               K::RemoteForward,
                               K::SendEnv,
                               K::SetEnv,
                               K::StreamLocalBindMask,
                               K::SyslogFacility,
                               K::TunnelDevice,
                               K::VersionAddendum,
                               K::GSSAPIKexAlgorithms});
}

// Tries the grammars in a fixed order, and the first that claims the keyword decides the result.
// Only structure_line can change the caller's `active` among the helpers in this namespace block;
// the shared grammars get a copy.
Result<KeywordOutcome> resolve_config_keyword(ConfigReader& reader, Keyword keyword,
                                              std::span<const std::string> words, std::string_view raw,
                                              const LineSource& source, bool& active,
                                              const LineFlags& flags) {
    if (is_one_of(keyword, {K::Host, K::Match, K::Include})) {
        return structure_line(reader, keyword, words, source, active, flags);
    }
    if (has_own_syntax(keyword)) {
        // These keywords get both the split words and the raw text, because their grammars differ
        // in which of the two they need.
        const KeywordLine line{words, raw, source, active, flags.command_line};
        return resolve_own_syntax_keyword(reader, keyword, line);
    }
    // The table doubles as the membership test: an empty one means that the keyword has no choice
    // words. What is stored is the word's second form, so "BatchMode true" is stored as "yes".
    if (const auto table = choice_words(keyword); !table.empty()) {
        QUORV_TRY(std::string stored, check_choice_option(words, keyword, table));
        return store_option(reader, keyword, {std::move(stored)}, source, active);
    }
    if (is_one_of(keyword, {K::BindAddress, K::BindInterface, K::ControlPath, K::HostKeyAlias, K::Hostname,
                            K::IgnoreUnknown, K::KbdInteractiveDevices, K::PKCS11Provider,
                            K::PreferredAuthentications, K::SecurityKeyProvider, K::Tag, K::User,
                            K::XAuthLocation, K::GSSAPIClientIdentity, K::GSSAPIServerIdentity})) {
        return single_word(reader, keyword, words, source, active);
    }
    if (is_one_of(keyword, {K::CanonicalizeMaxDots, K::ConnectionAttempts, K::NumberOfPasswordPrompts,
                            K::RequiredRSASize, K::ServerAliveCountMax})) {
        return integer(reader, keyword, words, source, active);
    }
    if (is_one_of(keyword, {K::ConnectTimeout, K::ForwardX11Timeout, K::ServerAliveInterval})) {
        return time_value(reader, keyword, words, source, active);
    }
    // As with the choice words, a non-empty name table marks the keyword as an algorithm list;
    // algorithm_list then looks up the same table for its check.
    if (!known_algorithm_names(keyword).empty())
        return algorithm_list(reader, keyword, words, source, active);
    if (is_one_of(keyword,
                  {K::GlobalKnownHostsFile, K::LogVerbose, K::RevokedHostKeys, K::UserKnownHostsFile})) {
        return file_list(reader, keyword, words, source, active);
    }
    if (is_one_of(keyword, {K::KnownHostsCommand, K::LocalCommand, K::ProxyCommand, K::RemoteCommand})) {
        return command(reader, keyword, raw, source, active);
    }
    if (keyword == K::IdentityFile || keyword == K::CertificateFile) {
        return path_list(reader, keyword, words, source, active);
    }
    // Reached by a keyword that no branch above claims. A keyword newly added to the enumeration
    // ends here, with an error instead of being silently skipped, until one of the grammars takes
    // it.
    return make_error(fmt::format("{} is not available in this build yet", keyword_name(keyword)));
}

}  // namespace quorv::ssh::sshconf
