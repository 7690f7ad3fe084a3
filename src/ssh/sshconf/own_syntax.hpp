// The rules of the configuration keywords whose arguments have a grammar of their own, grouped by
// kind; `resolve_own_syntax_keyword` (own_syntax.cpp) hands each line to its rule. Every rule checks
// the whole line before it looks at the active flag, and leaves the reader unchanged on failure.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/sshconf/config_reader.hpp"

namespace quorv::ssh::sshconf::own_syntax {

using Outcome = Result<KeywordOutcome>;

// The message of a failed rule (OpenSSH's words).
inline Error line_error(std::string message) {
    return make_error(Errc::invalid_argument, std::move(message));
}
// "keyword L \"W\" argument must appear alone."
Error must_appear_alone(Keyword keyword, std::string_view word);

// Single words with a grammar of their own (own_syntax_words.cpp).
Outcome add_keys_to_agent(ConfigReader& reader, const KeywordLine& line);
Outcome control_persist(ConfigReader& reader, const KeywordLine& line);
Outcome escape_char(ConfigReader& reader, const KeywordLine& line);
Outcome fingerprint_hash(ConfigReader& reader, const KeywordLine& line);
Outcome forward_agent(ConfigReader& reader, const KeywordLine& line);
Outcome identity_agent(ConfigReader& reader, const KeywordLine& line);
Outcome ipqos(ConfigReader& reader, const KeywordLine& line);
Outcome log_level(ConfigReader& reader, const KeywordLine& line);
Outcome obscure_keystroke_timing(ConfigReader& reader, const KeywordLine& line);
Outcome port(ConfigReader& reader, const KeywordLine& line);
Outcome rekey_limit(ConfigReader& reader, const KeywordLine& line);
Outcome stream_local_bind_mask(ConfigReader& reader, const KeywordLine& line);
Outcome syslog_facility(ConfigReader& reader, const KeywordLine& line);
Outcome tunnel_device(ConfigReader& reader, const KeywordLine& line);
Outcome gssapi_kex_algorithms(ConfigReader& reader, const KeywordLine& line);

// Lists of words (own_syntax_lists.cpp).
Outcome canonical_domains(ConfigReader& reader, const KeywordLine& line);
Outcome canonicalize_permitted_cnames(ConfigReader& reader, const KeywordLine& line);
Outcome channel_timeout(ConfigReader& reader, const KeywordLine& line);
Outcome permit_remote_open(ConfigReader& reader, const KeywordLine& line);
Outcome send_env(ConfigReader& reader, const KeywordLine& line);
Outcome set_env(ConfigReader& reader, const KeywordLine& line);

// LocalForward, RemoteForward, DynamicForward (own_syntax_forwards.cpp).
Outcome forward(ConfigReader& reader, Keyword keyword, const KeywordLine& line);

// Rules over the unsplit rest of the line or with a state of their own (own_syntax_raw.cpp).
Outcome proxy_jump(ConfigReader& reader, const KeywordLine& line);
Outcome refuse_connection(ConfigReader& reader, const KeywordLine& line);
Outcome version_addendum(ConfigReader& reader, const KeywordLine& line);

}  // namespace quorv::ssh::sshconf::own_syntax
