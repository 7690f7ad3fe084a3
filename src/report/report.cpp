/*
 * Builds the problem report in a fixed order: the log is read and decoded, cut to its tail,
 * masked, written to disk, and then searched for warnings and errors. Because the search runs on
 * the masked text, the problem lines carry the same replacements as the saved log. Log bytes and
 * view buffers pass through one lossy decoder first, so later steps can work in whole characters.
 */
#include "report/report.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "text/utf8.hpp"

namespace quorv::report {

namespace {

std::string decode_lossy(std::string_view bytes) {
    std::vector<std::uint8_t> pending;
    std::string out =
        text::decode_utf8_chunk(pending, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!pending.empty()) out += "\xEF\xBF\xBD";  // an incomplete character at the end
    return out;
}

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    std::string s(v);
    // Decoding changes only ill-formed text, so a difference means the value was invalid. It then
    // counts as unset, and the search for a user name goes on to the next variable.
    if (decode_lossy(s) != s) return std::nullopt;  // not valid Unicode
    return s;
}

std::string cut_chars(const std::string& line, std::size_t max_chars) {
    std::size_t pos = 0;
    // Steps by whole characters so that the cut never splits one; the minimum of 1 keeps the loop
    // moving even if a length of 0 comes back.
    for (std::size_t n = 0; n < max_chars && pos < line.size(); ++n)
        pos += std::max<std::size_t>(1, text::code_point_at(line, pos).length);
    return line.substr(0, pos);
}

}  // namespace

// Returns a view into `text`, which must outlive it. A text of 409,610 bytes is first cut at byte
// 10; that may lie inside a character, so continuation bytes are skipped before the line feed is
// looked for.
std::string_view keep_log_tail(std::string_view text) {
    if (text.size() <= kLogTailBytes) return text;
    std::size_t start = text.size() - kLogTailBytes;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    std::string_view rest = text.substr(start);
    std::size_t lf = rest.find('\n');
    return lf == std::string_view::npos ? rest : rest.substr(lf + 1);
}

std::vector<std::string> collect_problems(std::string_view masked) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    // A line feed at the very end adds no empty line, since `pos` then equals the size.
    while (pos < masked.size()) {
        std::size_t lf = masked.find('\n', pos);
        std::string_view line =
            masked.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        pos = lf + 1;
    }
    std::vector<std::string> problems;
    // Runs from the newest line backwards so that the limit keeps the latest ones; the return
    // statement restores log order.
    for (auto it = lines.rbegin(); it != lines.rend() && problems.size() < kMaxProblems; ++it) {
        if (it->find(" WARN ") != std::string_view::npos || it->find(" ERROR ") != std::string_view::npos) {
            problems.push_back(cut_chars(std::string(*it), kMaxProblemChars));
        }
    }
    return {problems.rbegin(), problems.rend()};
}

Result<ProblemReport> prepare_report(const std::filesystem::path& data_dir, std::vector<Private> values) {
    for (const char* name : {"USERNAME", "USER", "LOGNAME"}) {
        if (auto user = env_text(name)) {
            values.push_back({*user, "user"});
            break;
        }
    }
    const auto logs = data_dir / "logs";
    std::string raw;
    // A log that cannot be opened leaves `raw` empty, and the report is still written.
    if (std::ifstream in(logs / "quorv.log", std::ios::binary); in) {
        raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string text = decode_lossy(raw);
    std::optional<std::string> home = env_text("HOME");

    std::string masked = redact_report_text(keep_log_tail(text), home, values);

    std::error_code ec;
    std::filesystem::create_directories(logs, ec);
    if (ec) return make_error(ec.message());
    const auto path = logs / kReportFileName;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (out) out.write(masked.data(), static_cast<std::streamsize>(masked.size()));
        if (!out) {
            return make_error("Cannot write " + path.string() + ": " +
                              std::error_code(errno, std::generic_category()).message());
        }
    }

    ProblemReport report;
    report.path = decode_lossy(path.string());
    // Has to come before the next line, which moves `masked` away.
    report.problems = collect_problems(masked);
    report.log = std::move(masked);
    report.version = QUORV_VERSION;
    report.os = "linux x86_64";
    return report;
}

// Walks back one line feed per wanted line. With "a\nb\nc\n" and a count of 2, `end` is 5, the
// line feeds at 3 and 1 are found, and skipping the latter gives "b\nc". Blank lines at the start
// of the result are dropped as well.
std::string last_lines(std::span<const std::uint8_t> bytes, std::size_t count) {
    std::string text = decode_lossy({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '\n') --end;
    if (count == 0) return {};
    std::size_t start = 0;
    std::size_t search = end;
    for (std::size_t n = 0; n < count; ++n) {
        // With `search` at 0, subtracting 1 would wrap round and make rfind start again from the
        // end of the text.
        std::size_t lf = search == 0 ? std::string::npos : text.rfind('\n', search - 1);
        if (lf == std::string::npos) {
            start = 0;
            break;
        }
        start = lf;
        search = lf;
    }
    while (start < end && text[start] == '\n') ++start;
    return text.substr(start, end - start);
}

std::string to_json(const ProblemReport& report) {
    boost::json::object o;
    o["path"] = report.path;
    o["log"] = report.log;
    o["version"] = report.version;
    o["os"] = report.os;
    // An absent desktop is written as null, so the key is present either way.
    o["desktop"] = report.desktop ? boost::json::value(*report.desktop) : boost::json::value(nullptr);
    boost::json::array problems;
    for (const auto& p : report.problems) problems.emplace_back(p);
    o["problems"] = std::move(problems);
    return boost::json::serialize(o);
}

}  // namespace quorv::report
