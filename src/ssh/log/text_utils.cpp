#include "ssh/log/text_utils.hpp"

#include <vector>

#include "text/utf8.hpp"

namespace quorv::ssh::log {
namespace {

std::vector<std::string_view> split_lf(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        auto nl = s.find('\n', start);
        if (nl == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
}

}  // namespace

std::string read_text_lines(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto lines = split_lf(text);
    for (auto& l : lines) l = text::trim_white_space_end(l);
    std::size_t first = 0, last = lines.size();
    while (first < last && lines[first].empty()) ++first;
    while (last > first && lines[last - 1].empty()) --last;
    std::string out;
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) out.push_back('\n');
        out.append(text::trim_white_space_start(lines[i]));
    }
    out.push_back('\n');
    return out;
}

bool pageant_running() noexcept {
    return false;
}

std::string output_text(const std::deque<std::uint8_t>& ring) {
    std::vector<std::uint8_t> bytes(ring.begin(), ring.end());
    std::vector<std::uint8_t> pending;
    std::string out = text::decode_utf8_chunk(pending, bytes);
    if (!pending.empty()) out += "\xEF\xBF\xBD";  // a character cut off at the newest end
    return out;
}

std::string output_tail(const std::deque<std::uint8_t>& ring, std::size_t lines) {
    if (lines < 1) lines = 1;
    std::string all = output_text(ring);
    auto pieces = split_lf(all);
    std::size_t from = pieces.size() > lines ? pieces.size() - lines : 0;
    std::string out;
    for (std::size_t i = from; i < pieces.size(); ++i) {
        if (i > from) out.push_back('\n');
        out.append(pieces[i]);
    }
    return out;
}

}  // namespace quorv::ssh::log
