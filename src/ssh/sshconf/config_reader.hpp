// The reading state of one OpenSSH host resolution and the evaluation of one configuration line:
// the option record the lines fill (first value obtained wins, lines of a block apply only while
// the block applies), the line trace that says what became of every line, and the operations the
// keyword rules share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "ssh/sshconf/config_env.hpp"
#include "ssh/sshconf/forward_spec.hpp"
#include "ssh/sshconf/keywords.hpp"
#include "ssh/sshconf/resolved_config.hpp"

namespace quorv::ssh::sshconf {

// Where a line came from: the display form of the file's path ("command line" for the caller's own
// options, "canonical" for the host name fixed by canonicalisation) and its 1-based number.
struct LineSource {
    std::string file;
    unsigned line = 0;

    bool operator==(const LineSource&) const = default;
};

// The origin of the host name stored by canonicalisation.
inline constexpr std::string_view canonical_origin = "canonical";

// One entry of the line trace, in processing order.
struct LineRecord {
    // What became of the line; the report serialises these names, in this order.
    enum class Status : std::uint8_t {
        applied,     // the line set its option
        overridden,  // an applying line whose option already had a value
        inactive,    // the line lay in a block that does not apply
        structure,   // a Host, Match or Include line
        error,       // `message` says why
        ignored,
        deprecated,
        unsupported,
    };

    LineSource source;
    std::string keyword;  // as written, letter case included
    std::string value;    // the rest of the line, unsplit, trailing comment included
    Status status = Status::applied;
    std::string message;                // the error's text; empty for every other status
    std::optional<Keyword> keyword_id;  // none when the line did not reach a known keyword

    bool operator==(const LineRecord&) const = default;
};

std::string_view line_status_name(LineRecord::Status status);

// The option map: keyword -> the normalised arguments of the line that set it, with its file and
// line number, iterated in ascending keyword order.
using OptionValue = ConfigValue;
using OptionMap = ResolvedConfig;

// One configuration file handed to the reader.
struct ConfigFileInput {
    std::string path;
    std::optional<std::string> text;  // the content; read through the environment when absent
    bool user = false;                // a user file: anchors relative Include paths at ~/.ssh
};

struct PathEntry {
    std::string path;  // as written
    LineSource source;

    bool operator==(const PathEntry&) const = default;
};

struct ForwardEntry {
    Forward forward;
    LineSource source;

    bool operator==(const ForwardEntry&) const = default;
};

// What the lines of one resolution stored.
struct OptionRecord {
    OptionMap options;                          // every keyword but the lists below and the structure lines
    std::vector<PathEntry> identity_files;      // IdentityFile, at most 100
    std::vector<PathEntry> certificate_files;   // CertificateFile, at most 100
    std::vector<ForwardEntry> local_forwards;   // LocalForward and DynamicForward
    std::vector<ForwardEntry> remote_forwards;  // RemoteForward
    std::vector<std::string> send_env;          // SendEnv patterns
    std::optional<std::string> refuse_connection;  // RefuseConnection
    bool include_bound_reached = false;            // Include lines named more than max_included_files
};

inline constexpr std::size_t max_identity_files = 100;

// The reading state of one resolution.
class ConfigReader : public OptionRecord {
  public:
    ConfigReader(ConfigEnv& env, std::string host) : env(env), host(host), requested_host(std::move(host)) {}

    ConfigEnv& env;
    std::string host;            // what Host patterns match: the requested host, later the canonical name
    std::string requested_host;  // the host of the request; never changes
    std::optional<std::string> remote_command;
    bool final_pass = false;       // the files are being read the second time
    bool want_final_pass = false;  // a Match line with an unnegated "final" asked for it
    std::vector<LineRecord> lines;
    std::size_t included_files = 0;  // files read through Include lines in this resolution
};

// Include lines read at most this many files per resolution: files that include each other would
// otherwise multiply at every level up to the depth limit.
inline constexpr std::size_t max_included_files = 1024;

// The sentence for a configuration whose Include lines go past max_included_files: it is not
// imported, nor used for a connection.
std::string include_bound_refusal(std::string_view path);

// The successful result of one keyword line.
enum class KeywordOutcome : std::uint8_t {
    stored = 0,      // the value was stored (or counts as taking effect)
    not_stored = 1,  // the block does not apply or the option already has a value
    structure = 2,   // a Host, Match or Include line
};

// One line as the keyword rules see it.
struct KeywordLine {
    std::span<const std::string> words;  // the arguments, split into words (comment dropped)
    std::string_view raw;                // the unsplit rest after the keyword, comment included
    LineSource source;
    bool active = true;         // the block applies
    bool command_line = false;  // one of the caller's own options
};

// Per-line flags of the line loop.
struct LineFlags {
    bool command_line = false;  // one of the caller's own options
    bool never_match = false;   // inside a file included from a position that did not apply
    bool user_file = false;
    unsigned depth = 0;  // include depth; 0 for the files handed in
};

// Reads the files in order; a file whose text cannot be obtained is skipped silently.
void load_config_files(ConfigReader& reader, std::span<const ConfigFileInput> files);
// Reads one text line by line under `file_name`; returns the number of lines seen.
std::size_t load_config_text(ConfigReader& reader, std::string_view text, const std::string& file_name,
                             bool& active, const LineFlags& flags);
// Processes one line: evaluates it and appends its record (after the records of included files).
void apply_config_line(ConfigReader& reader, std::string_view line, const LineSource& source, bool& active,
                       const LineFlags& flags);
// An Include line: reads the files its words name (sorted), under the line's flags.
Status apply_include(ConfigReader& reader, std::span<const std::string> words, const LineSource& source,
                     bool& active, const LineFlags& flags);
// Evaluates the line of a known keyword.
Result<KeywordOutcome> resolve_config_keyword(ConfigReader& reader, Keyword keyword,
                                              std::span<const std::string> words, std::string_view raw,
                                              const LineSource& source, bool& active, const LineFlags& flags);
// The rules of the keywords whose arguments have a grammar of their own (AddKeysToAgent,
// CanonicalDomains, ..., GSSAPIKexAlgorithms); `resolve_config_keyword` hands them over.
Result<KeywordOutcome> resolve_own_syntax_keyword(ConfigReader& reader, Keyword keyword,
                                                  const KeywordLine& line);
// True for the keywords `resolve_own_syntax_keyword` evaluates.
bool has_own_syntax(Keyword keyword);

void push_line_record(ConfigReader& reader, const LineSource& source, std::string_view keyword,
                      std::optional<Keyword> keyword_id, std::string_view value, LineRecord::Status status,
                      std::string message = {});

// ---- Operations the keyword rules share ----

// "keyword L extra arguments at end of line" (L the table name in lower case) for more than `max`
// words.
Status check_arg_count(std::span<const std::string> words, Keyword keyword, std::size_t max);
// The first word when there is one and it is not empty; else "Missing {what}argument." (`what` is
// empty, "ControlPersist " or "StreamLocalBindMask ").
Result<std::string> first_arg(std::span<const std::string> words, std::string_view what = {});
// Stores the words unless the block does not apply or the option already has a value
// (`not_stored`); an existing value is never replaced.
KeywordOutcome store_option(ConfigReader& reader, Keyword keyword, std::vector<std::string> words,
                            const LineSource& source, bool active);

// One accepted word of a choice keyword and the word stored for it (the accepted word itself where
// the keyword does not translate it).
struct ChoiceWord {
    std::string_view accepted;
    std::string_view stored;
};
// The stored word of the single choice word (compared ignoring ASCII case); "unsupported option
// \"W\"." for a word not in the table, the extra-arguments message for more than one word.
Result<std::string> check_choice_option(std::span<const std::string> words, Keyword keyword,
                                        std::span<const ChoiceWord> table);
// "Bad SSH2 {K} spec '{value}': {detail}".
std::string format_bad_algorithms(Keyword keyword, std::string_view value, std::string_view detail);

// The keyword's table name in ASCII lower case ("port").
std::string keyword_lower_name(Keyword keyword);

}  // namespace quorv::ssh::sshconf
