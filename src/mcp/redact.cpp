#include "mcp/redact.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "mcp/patterns.hpp"
#include "mcp/plain_text.hpp"

namespace quorv::mcp {

namespace {

// One row: a pattern and the capture groups that may hold the secret, the first that took part
// counting (0: the whole match). A quoted value is masked inside its quotes, whole. A match in which
// the `keep` group took part is a form that holds no secret (a flag such as --no-password) and stays.
struct RedactionRow {
    std::string pattern;
    std::vector<int> groups;
    int keep = -1;
};

// Names that hold a secret: a word of these anywhere in the name, or a name ending in _PASS or
// _PWD (DB_PASS, MYSQL_PWD; not PWD or OLDPWD, the working folder).
constexpr std::string_view kSecretWords =
    "PASSWORD|PASSWD|PASSPHRASE|SECRET|TOKEN|APIKEY|API_KEY|PRIVATE_KEY|ACCESS_KEY";
std::string secret_name() {
    return "(?:[A-Z0-9_]*(?:" + std::string(kSecretWords) +
           ")[A-Z0-9_]*|(?:[A-Z0-9_]*_)?PASS|[A-Z0-9_]*_PWD)";
}

// A shell value: double-quoted (with backslash escapes, across lines), single-quoted, $'…', a
// plain word, or an opening quote that never closes (the rest of the line). Five groups.
constexpr std::string_view kShellValue =
    R"re((?:"((?:[^"\\]|\\.)+)"|'([^']+)'|\$'((?:[^'\\]|\\.)+)'|([^\s"']\S*)|["']([^\s"'][^\n]*)))re";

// fish's list of values, quotes and all: words up to a ; | & or the line's end.
constexpr std::string_view kFishValues =
    R"re(((?:"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|[^\s;|&"']+)+(?:[ \t]+(?:"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'|[^\s;|&"']+)+)*))re";

// The framing lines of a block that holds a private key: "RSA PRIVATE KEY", "PRIVATE KEY",
// "ENCRYPTED PRIVATE KEY", "OPENSSH PRIVATE KEY", "PGP PRIVATE KEY BLOCK", and the four-dash form
// "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----". Anything may stand between the word and the key's
// type on that line (a character typed ahead and echoed into it); the closing dashes may be cut off.
constexpr std::string_view kKeyBegin = "-{4,5} ?BEGIN [^\\n]*?PRIVATE KEY";
constexpr std::string_view kKeyEnd = "-{4,5} ?END [^\\n]*?PRIVATE KEY(?: BLOCK)?(?: ?-{4,5})?";

// The body of a key whose framing lines were left out (`grep -v KEY`): rows of a key's width (64
// in PEM and PuTTY files, 70 in OpenSSH's) ending their lines. What the user typed ahead while the
// command started is echoed by the terminal into the output, before a row on its line or as a line
// of its own between rows: a row may have other text before it, and one other line may stand
// between two rows. At least one row stands alone at its width, so that long lines of some other
// width stay; a shorter last row (base64 with its padding) belongs to the block.
constexpr std::string_view kKeyRow = "(?:[A-Za-z0-9+/]{64}|[A-Za-z0-9+/]{70})";
std::string key_body() {
    const std::string row(kKeyRow);
    const std::string loose = "[^\\n]*?" + row;
    const std::string between = "(?:[^\\n]*\\n)?";
    return "^((?:(?:" + loose + "\\n" + between + ")+" + row + "(?:\\n" + between + loose + ")*|" + row +
           "(?:\\n" + between + loose + ")+)(?:\\n[^\\n]*?[A-Za-z0-9+/]{1,69}={0,2})?)$";
}

std::vector<RedactionRow> rows() {
    const std::string name = secret_name();
    const std::string value(kShellValue);
    const std::string begin(kKeyBegin);
    const std::string end(kKeyEnd);
    return {
        // A private-key block, from its BEGIN line to its END line, whatever the rows between look
        // like (cut by the terminal's width, joined with what was typed ahead, redrawn); one whose END
        // line has not come (still being printed, or cut off) to the end of the text read, the line
        // breaks after it kept.
        {"(?s)(" + begin + "(?:.*?" + end + "))|(" + begin + ".*?)\\n*\\z", {1, 2}},
        // The end of a block whose beginning lies before the text (scrolled out of the lines read):
        // all up to it, as each block under its own BEGIN line is masked already.
        {"(?s)\\A.*?" + end, {0}},
        {R"(\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\b)", {0}},
        {R"(\bsk-[A-Za-z0-9_-]{16,}\b)", {0}},
        // GitHub's tokens: personal, OAuth, user-to-server, server-to-server, refresh.
        {R"(\bgh[oprsu]_[A-Za-z0-9]{20,}\b)", {0}},
        {R"(\bgithub_pat_[A-Za-z0-9_]{20,}\b)", {0}},
        {R"(\bxox[baprs]-[A-Za-z0-9-]{10,}\b)", {0}},
        {R"(\bxapp-[A-Za-z0-9-]{10,}\b)", {0}},
        {R"(\bAKIA[0-9A-Z]{16}\b)", {0}},
        {R"(\bAIza[0-9A-Za-z_-]{35}\b)", {0}},
        // HashiCorp Vault tokens (service, batch, recovery) and npm tokens.
        {R"(\bhv[sbr]\.[A-Za-z0-9_-]{20,}\b)", {0}},
        {R"(\bnpm_[A-Za-z0-9]{36}\b)", {0}},
        // GitLab's tokens (personal, deploy, runner, trigger, feed, incoming mail, OAuth, SCIM).
        {R"(\bgl(?:pat|dt|rt|ptt|cbt|ft|imt|oas|soat)-[A-Za-z0-9_-]{20,}\b)", {0}},
        // Stripe's secret and restricted keys, Google's OAuth access tokens, SendGrid's keys,
        // DigitalOcean's tokens, age's secret keys.
        {R"(\b[sr]k_(?:live|test)_[A-Za-z0-9]{16,}\b)", {0}},
        {R"(\bya29\.[A-Za-z0-9_-]{20,})", {0}},
        {R"(\bSG\.[A-Za-z0-9_-]{16,}\.[A-Za-z0-9_-]{16,})", {0}},
        {R"(\bdo[por]_v1_[A-Za-z0-9]{20,}\b)", {0}},
        {R"(\bAGE-SECRET-KEY-1[0-9A-Z]{20,})", {0}},
        // A PuTTY key file's private lines (base64, up to the next header).
        {R"((?m)^Private-Lines:[ \t]*[0-9]+\n((?:[A-Za-z0-9+/=]+\n)*[A-Za-z0-9+/=]+)$)", {1}},
        // The body of a key block whose framing lines were left out; a block under its own BEGIN line
        // (a certificate) stays.
        {"(?m)(^-----BEGIN [A-Z0-9 ]+-----\\n(?:[A-Za-z0-9+/=]*\\n)*)|" + key_body(), {2}, 1},
        // A whole quoted NAME=value ("DB_PASSWORD=two words" in a compose file, dash's `_='…'`):
        // the rest inside the quotes.
        {"(?i)'" + name + "[ \\t]*=[ \\t]*([^'\\n]+)'", {1}},
        {"(?i)\"" + name + "[ \\t]*=[ \\t]*((?:[^\"\\\\\\n]|\\\\.)+)\"", {1}},
        // NAME=value anywhere on a line: after a prompt, `export`, `declare -x` (what `export -p`
        // prints), `env`, inside a command or a URL's query.
        {"(?i)\\b(" + name + ")[ \\t]*=[ \\t]*" + value, {2, 3, 4, 5, 6}},
        // fish: `set -gx NAME value…`, what `set` lists (NAME value…) and `set --show`.
        {"(?i)\\bset[ \\t]+(?:-[A-Za-z-]+[ \\t]+)*" + name + "[ \\t]+" + std::string(kFishValues), {1}},
        // (A line "NAME = value" is the assignment row's, which masked the value and kept the "=".)
        {"(?m)^" + name + "[ \\t]+(?:(=)|" + std::string(kFishValues) + "[ \\t]*$)", {2}, 1},
        // fish's own file of universal variables: `SETUVAR [--export] NAME:value`.
        {"(?im)^SETUVAR[ \\t]+(?:--export[ \\t]+)?" + name + ":([^\\n]+)", {1}},
        // WireGuard's keys (a configuration file, `wg showconf`), a Wi-Fi key in NetworkManager's,
        // wpa_supplicant's or ifupdown's files.
        {"(?im)^[ \\t]*(?:PrivateKey|PresharedKey)[ \\t]*=[ \\t]*" + value, {1, 2, 3, 4, 5}},
        {"(?i)\\b(?:wpa-)?psk[ \\t]*=[ \\t]*" + value, {1, 2, 3, 4, 5}},
        // An XML element of a secret-looking name (Maven's settings.xml, FileZilla's sites).
        {R"re((?i)<[A-Z0-9_.:-]*(?:PASSWORD|PASSWD|PASSPHRASE|SECRET|TOKEN|API_?KEY|API-KEY|PRIVATE_?KEY|ACCESS_?KEY)[A-Z0-9_.:-]*(?:[ \t][^>\n]*)?>([^<\n]+)<)re",
         {1}},
        // msmtp's and mutt-like files: `password VALUE` alone on its line (PAM's `password required
        // pam_unix.so` has more words and stays).
        {R"((?im)^[ \t]*(?:password|passwd|passphrase)[ \t]+(\S+)[ \t]*$)", {1}},
        // Redis's AUTH [user] password, at redis-cli's prompt or in its history file.
        {R"((?im)^(?:[^\s>]*> ?)?AUTH[ \t]+(?:\S+[ \t]+)?(\S+)[ \t]*$)", {1}},
        {"(?i)\\$" + name + "\\[[0-9]+\\]:[ \\t]*\\|([^\\n]*)\\|", {1}},
        // The same names as JSON members and YAML keys: "NAME": "value" anywhere, NAME: value at the
        // start of a line (the rest of the line).
        {R"re((?i)"[A-Z0-9_.-]*(?:PASSWORD|PASSWD|PASSPHRASE|SECRET|TOKEN|API_?KEY|API-KEY|PRIVATE_?KEY|ACCESS_?KEY)[A-Z0-9_.-]*"\s*:\s*"((?:[^"\\\n]|\\.)+)")re",
         {1}},
        {R"re((?im)^[ \t]*(?:-[ \t]+)?["']?[A-Z0-9_.-]*(?:PASSWORD|PASSWD|PASSPHRASE|SECRET|TOKEN|API_?KEY|API-KEY|PRIVATE_?KEY|ACCESS_?KEY)[A-Z0-9_.-]*["']?[ \t]*:[ \t]*["']?([^\s"'][^\n]*?)["']?[ \t]*$)re",
         {1}},
        // A registry login in a container engine's config.json.
        {R"re((?i)"_?auth"\s*:\s*"((?:[^"\\\n]|\\.)+)")re", {1}},
        // A kubeconfig's client key.
        {R"re((?i)\bclient-key-data["']?[ \t]*:[ \t]*["']?([A-Za-z0-9+/=]+))re", {1}},
        // .npmrc: `//registry/:_authToken=…` and `_auth=…`.
        {"(?i)(?:^|[^A-Za-z0-9])_auth(?:Token)?[ \\t]*=[ \\t]*" + value, {1, 2, 3, 4, 5}},
        // .pgpass: host:port:database:user:password (the port a number of three to five digits or
        // *, so that MAC addresses and times stay).
        {R"re((?m)(?:^|[\s"'=])(?:[^\s:#"'\\]|\\.)+:(?:\*|[1-9][0-9]{2,4}):(?:[^\s:\\]|\\.)+:(?:[^\s:\\]|\\.)+:((?:[^\s\\]|\\.)+))re",
         {1}},
        // .netrc: machine NAME [login NAME] password VALUE, on one line or several.
        {R"re(\b(?:machine[ \t\n]+\S+|default)(?:[ \t\n]+(?:login|account|port)[ \t\n]+\S+)*[ \t\n]+password[ \t\n]+(\S+))re",
         {1}},
        // --password, --db-password, --client-secret, --api-token …: the value after it. A flag that
        // takes none (--no-password, --ask-password, --with-token, --prompt-password) stays.
        {"(?i)--(?:(no-|ask-|with-|show-|print-|prompt-)|(?:[a-z0-9]+-)*)(?:password|passwd|token|api-key|"
         "secret)[= ]\\s*" +
             value,
         {2, 3, 4, 5, 6},
         1},
        {R"((?i)\b(?:mysql|mysqldump|mysqladmin|mariadb|mariadb-dump|mariadb-admin)\b[^\n]*?\s-p(\S+))", {1}},
        // The password options of programs that take it on their command line, as ps shows them:
        // redis-cli -a, sshpass -p, curl -u user:password, smbclient -U user%password.
        {"(?i)\\bredis-cli\\b[^\\n]*?[ \\t](?:-a|--pass)[ \\t]+" + value, {1, 2, 3, 4, 5}},
        {R"((?i)\bsshpass\b[^\n]*?[ \t]-p[ \t]*(\S+))", {1}},
        {R"((?i)\bcurl\b[^\n]*?[ \t](?:-u|--user|-U|--proxy-user)[ \t]*[^\s:]*:(\S+))", {1}},
        {R"((?i)\bsmbclient\b[^\n]*?[ \t](?:-U|--user)[ \t]*[^\s%]*%(\S+))", {1}},
        // A URL's user information: user (possibly empty), a colon, the password up to the last @
        // before the host.
        {R"((?i)\b[a-z][a-z0-9+.-]*://[^\s:/@]*:([^\s/]+)@)", {1}},
        // An Authorization or Proxy-Authorization header, also as a JSON member or a setting, with
        // or without its scheme word.
        {R"re((?i)\b(?:proxy-)?authorization["']?[ \t]*[:=][ \t]*["']?(?:(?:bearer|basic|token|digest|negotiate|ntlm|apikey|api-key|key)[ \t]+)?([^\s"',;]+))re",
         {1}},
    };
}

struct CompiledRedaction {
    std::unique_ptr<RE2> re;
    std::vector<int> groups;
    int keep = -1;
};

const std::vector<CompiledRedaction>& table() {
    static const std::vector<CompiledRedaction> compiled = [] {
        std::vector<CompiledRedaction> out;
        for (RedactionRow& entry : rows())
            out.push_back({compile_builtin(entry.pattern, "built-in redaction pattern must compile"),
                           std::move(entry.groups), entry.keep});
        return out;
    }();
    return compiled;
}

struct ReplacedSpan {
    std::size_t begin;
    std::size_t end;
};

bool inside(const std::vector<ReplacedSpan>& spans, std::size_t at) {
    for (const ReplacedSpan& span : spans)
        if (at >= span.begin && at < span.end) return true;
    return false;
}

std::string nul_as_blank(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\0', ' ');
    return out;
}

}  // namespace

RedactionResult redact_secrets(std::string_view input) {
    RedactionResult result;
    // Bash writes "ESC[?2004l CR" before a command's output and colours wrap values: the patterns
    // read the text as it shows, without them. A NUL (between the words of /proc/PID/cmdline, in a
    // binary file) reads as a blank, so that the words stay apart.
    result.text = without_terminal_controls(nul_as_blank(input));
    // Where earlier rows put their replacement texts, in the current text.
    std::vector<ReplacedSpan> replaced;
    for (const CompiledRedaction& entry : table()) {
        const RE2& re = *entry.re;
        const int groups = re.NumberOfCapturingGroups();
        std::vector<re2::StringPiece> found(static_cast<std::size_t>(groups) + 1);
        const std::string current = std::move(result.text);
        const re2::StringPiece text(current);
        std::string out;
        out.reserve(current.size());
        std::vector<ReplacedSpan> spans;
        std::size_t copied = 0;  // bytes of `current` already written to `out`
        std::size_t pos = 0;
        auto keep_old_spans_up_to = [&](std::size_t limit) {
            // Earlier replacements that lie in the unchanged text up to `limit` move with it.
            for (const ReplacedSpan& span : replaced)
                if (span.begin >= copied && span.end <= limit)
                    spans.push_back({span.begin - copied + out.size(), span.end - copied + out.size()});
        };
        while (pos <= current.size() &&
               re.Match(text, pos, current.size(), RE2::UNANCHORED, found.data(), groups + 1)) {
            const std::size_t match_begin = static_cast<std::size_t>(found[0].data() - current.data());
            const std::size_t match_end = match_begin + found[0].size();
            re2::StringPiece secret;
            for (int group : entry.groups)
                if (group <= groups && found[static_cast<std::size_t>(group)].data() != nullptr) {
                    secret = found[static_cast<std::size_t>(group)];
                    break;
                }
            const bool kept = entry.keep > 0 && entry.keep <= groups &&
                              found[static_cast<std::size_t>(entry.keep)].data() != nullptr;
            const bool took_part = !kept && secret.data() != nullptr;
            const std::size_t secret_begin =
                took_part ? static_cast<std::size_t>(secret.data() - current.data()) : match_begin;
            const bool counted = took_part && !inside(replaced, secret_begin);
            if (counted) {
                const std::size_t secret_end = secret_begin + secret.size();
                keep_old_spans_up_to(secret_begin);
                out.append(current, copied, secret_begin - copied);
                spans.push_back({out.size(), out.size() + kRedactionText.size()});
                out += kRedactionText;
                copied = secret_end;
                ++result.count;
            }
            pos = match_end > match_begin ? match_end : match_begin + 1;
        }
        keep_old_spans_up_to(current.size());
        out.append(current, copied, std::string::npos);
        result.text = std::move(out);
        replaced = std::move(spans);
    }
    return result;
}

bool holds_secret(std::string_view text) {
    // A match the row keeps (a flag such as --no-password, a certificate's body) is no secret.
    return redact_secrets(text).count != 0;
}

}  // namespace quorv::mcp
