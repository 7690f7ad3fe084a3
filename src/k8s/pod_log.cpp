#include "k8s/pod_log.hpp"

#include <algorithm>
#include <limits>

#include "k8s/kinds.hpp"
#include "net/url_encode.hpp"
#include "text/utf8.hpp"

namespace quorv::k8s {

records::LogView settle_log_view(const std::optional<records::LogView>& view,
                                 std::optional<std::int64_t> tail) {
    if (view) return *view;
    constexpr std::int64_t kMost = std::numeric_limits<std::uint32_t>::max();
    const std::int64_t lines = tail ? std::clamp<std::int64_t>(*tail, 0, kMost) : kDefaultPodLogTail;
    return records::LogView{
        .tail = static_cast<std::uint32_t>(lines), .sinceSecs = std::nullopt, .timestamps = false};
}

Result<std::string> pod_log_target(std::string_view ns, std::string_view pod,
                                   const std::optional<std::string>& container,
                                   const records::LogView& view) {
    net::QueryParams query;
    if (container) query.emplace_back("container", *container);
    query.emplace_back("follow", "true");
    if (view.sinceSecs)
        query.emplace_back("sinceSeconds", std::to_string(*view.sinceSecs));
    else
        query.emplace_back("tailLines", std::to_string(view.tail));
    if (view.timestamps) query.emplace_back("timestamps", "true");
    QUORV_TRY(std::string path, object_path(Kind::Pod, std::string(ns), pod, "log"));
    return net::make_target(path, query);
}

namespace {

Result<std::optional<std::string>> checked(std::string line) {
    if (!text::is_valid_utf8(line)) return make_error(Errc::invalid_argument, std::string(kNotUtf8));
    return std::optional<std::string>(std::move(line));
}

}  // namespace

Result<std::optional<std::string_view>> LogLines::next_view() {
    const std::size_t end = buffer_.find('\n', start_);
    std::size_t line_end = end == std::string::npos ? buffer_.size() : end;
    // A CR last is not counted: before an LF it is the line's ending, and before nothing yet it may
    // be (the LF can come with the next read), so a line is cut the same however the body arrives.
    if (line_end > start_ && buffer_[line_end - 1] == '\r') --line_end;
    if (line_end - start_ > max_line_) {
        std::size_t cut = start_ + max_line_;
        for (int back = 0; back < 3 && (static_cast<unsigned char>(buffer_[cut]) & 0xC0) == 0x80; ++back)
            --cut;
        const std::string_view piece = std::string_view(buffer_).substr(start_, cut - start_);
        if (!text::is_valid_utf8(piece)) return make_error(Errc::invalid_argument, std::string(kNotUtf8));
        piece_.assign(piece);
        piece_ += kLineCutMark;
        start_ = cut;
        return std::optional<std::string_view>(piece_);
    }
    if (end == std::string::npos) {
        // Kept from the start of the unfinished line on.
        buffer_.erase(0, start_);
        start_ = 0;
        return std::optional<std::string_view>();
    }
    const std::string_view line = std::string_view(buffer_).substr(start_, line_end - start_);
    start_ = end + 1;
    if (!text::is_valid_utf8(line)) return make_error(Errc::invalid_argument, std::string(kNotUtf8));
    return std::optional<std::string_view>(line);
}

Result<std::optional<std::string>> LogLines::next() {
    QUORV_TRY(std::optional<std::string_view> line, next_view());
    if (!line) return std::optional<std::string>();
    return std::optional<std::string>(std::string(*line));
}

Result<std::optional<std::string>> LogLines::finish() {
    std::string rest = buffer_.substr(start_);
    buffer_.clear();
    start_ = 0;
    if (rest.empty()) return std::optional<std::string>();
    return checked(std::move(rest));
}

std::string log_chunk(std::string_view line) {
    std::string chunk;
    chunk.reserve(line.size() + 2);
    if (line.find('\x01') == std::string_view::npos) {
        chunk.append(line);
    } else {
        for (const char c : line)
            if (c != '\x01') chunk.push_back(c);
    }
    chunk += "\r\n";
    return chunk;
}

std::string error_notice(std::string_view text) {
    std::string notice = "\r\n\x01";
    notice.append(text);
    notice += "\r\n";
    return notice;
}

}  // namespace quorv::k8s
