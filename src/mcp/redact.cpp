#include "mcp/redact.hpp"

#include <array>
#include <memory>
#include <vector>

#include "mcp/patterns.hpp"
#include "mcp/plain_text.hpp"

namespace quorv::mcp {

namespace {

struct RedactionRow {
    std::string_view pattern;
    int group;
};

constexpr std::array<RedactionRow, 16> kPatterns{{
    {R"((?s)-----BEGIN [A-Z ]*PRIVATE KEY-----.*?-----END [A-Z ]*PRIVATE KEY-----)", 0},
    {R"((?s)-----BEGIN OPENSSH PRIVATE KEY-----.*?-----END OPENSSH PRIVATE KEY-----)", 0},
    {R"(\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\b)", 0},
    {R"(\bsk-[A-Za-z0-9_-]{16,}\b)", 0},
    {R"(\bghp_[A-Za-z0-9]{20,}\b)", 0},
    {R"(\bgithub_pat_[A-Za-z0-9_]{20,}\b)", 0},
    {R"(\bxox[baprs]-[A-Za-z0-9-]{10,}\b)", 0},
    {R"(\bAKIA[0-9A-Z]{16}\b)", 0},
    {R"(\bAIza[0-9A-Za-z_-]{35}\b)", 0},
    {R"((?im)^\s*(?:export\s+)?([A-Z0-9_]*(?:PASSWORD|PASSWD|SECRET|TOKEN|APIKEY|API_KEY|PRIVATE_KEY|ACCESS_KEY)[A-Z0-9_]*)\s*=\s*(\S+))",
     2},
    // The same names as JSON members and YAML keys: "NAME": "value" anywhere, NAME: value at the
    // start of a line (the rest of the line).
    {R"re((?i)"[A-Z0-9_.-]*(?:PASSWORD|PASSWD|PASSPHRASE|SECRET|TOKEN|API_?KEY|API-KEY|PRIVATE_?KEY|ACCESS_?KEY)[A-Z0-9_.-]*"\s*:\s*"((?:[^"\\\n]|\\.)+)")re",
     1},
    {R"re((?im)^[ \t]*(?:-[ \t]+)?["']?[A-Z0-9_.-]*(?:PASSWORD|PASSWD|PASSPHRASE|SECRET|TOKEN|API_?KEY|API-KEY|PRIVATE_?KEY|ACCESS_?KEY)[A-Z0-9_.-]*["']?[ \t]*:[ \t]*["']?([^\s"'][^\n]*?)["']?[ \t]*$)re",
     1},
    {R"((?i)--(?:password|token|api-key|secret)[= ]\s*(\S+))", 1},
    {R"((?i)\bmysql\b[^\n]*?\s-p(\S+))", 1},
    {R"((?i)\b[a-z][a-z0-9+.-]*://[^\s:/@]+:([^\s@/]+)@)", 1},
    {R"((?i)authorization:\s*(?:bearer|basic|token)\s+(\S+))", 1},
}};

struct CompiledRedaction {
    std::unique_ptr<RE2> re;
    int group;
};

const std::vector<CompiledRedaction>& table() {
    static const std::vector<CompiledRedaction> compiled = [] {
        std::vector<CompiledRedaction> out;
        out.reserve(kPatterns.size());
        for (const RedactionRow& entry : kPatterns)
            out.push_back(
                {compile_builtin(entry.pattern, "built-in redaction pattern must compile"), entry.group});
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

}  // namespace

RedactionResult redact_secrets(std::string_view input) {
    RedactionResult result;
    // Bash writes "ESC[?2004l CR" before a command's output and colours wrap values: the patterns
    // read the text as it shows, without them.
    result.text = without_terminal_controls(input);
    // Where earlier rows put their replacement texts, in the current text.
    std::vector<ReplacedSpan> replaced;
    for (const CompiledRedaction& entry : table()) {
        const RE2& re = *entry.re;
        const int groups = re.NumberOfCapturingGroups();
        if (entry.group > groups) continue;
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
            const re2::StringPiece secret = found[static_cast<std::size_t>(entry.group)];
            const bool took_part = secret.data() != nullptr;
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
    const std::string plain = without_terminal_controls(text);
    for (const CompiledRedaction& entry : table())
        if (found_in(*entry.re, plain)) return true;
    return false;
}

}  // namespace quorv::mcp
