/*
 * Turns a log body into payload pieces tagged with their lane. For framed bodies a caller pushes a
 * block, drains it with next until nullopt, repeats, and lastly asks finish whether the stream
 * stopped between frames. The decoder alternates between filling header_ and using up remaining_,
 * and both survive from one push to the next. A piece that lies whole in the pushed block is a
 * view into it; payload_ gathers a piece split across pushes.
 */
#include "container/logs_frames.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace quorv::container {

namespace {

// The media type of a Content-Type value: before any ';', trimmed, in lower case.
std::string media_type(std::string_view value) {
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Reads bytes 4 to 7, most significant first: 00 00 01 02 gives 258. The cast keeps a byte of 0x80
// or more from being sign-extended into the higher bits.
std::uint64_t big_endian_length(const char* header) {
    std::uint64_t length = 0;
    for (int i = 4; i < 8; ++i) length = (length << 8) | static_cast<unsigned char>(header[i]);
    return length;
}

}  // namespace

LogFraming choose_log_framing(const std::optional<std::string>& content_type, bool container_tty) {
    if (content_type) {
        const std::string type = media_type(*content_type);
        if (type == "application/vnd.docker.multiplexed-stream" || type == "application/octet-stream") {
            return LogFraming::framed;
        }
        if (type == "application/vnd.docker.raw-stream" || type == "text/plain") return LogFraming::raw;
    }
    // Reached also when a Content-Type is present but names neither form.
    return container_tty ? LogFraming::raw : LogFraming::framed;
}

// A limit of 0 is raised to 1; with 0 each part would be empty and remaining_ would never shrink.
FrameDecoder::FrameDecoder(std::size_t piece_limit) : piece_limit_(std::max<std::size_t>(piece_limit, 1)) {}

void FrameDecoder::push(std::string_view bytes) {
    if (delivered_) {
        payload_.clear();
        delivered_ = false;
    }
    input_ = bytes;
}

Result<std::optional<FramePiece>> FrameDecoder::next() {
    // The previous piece may view payload_, so the buffer is emptied only once the caller comes
    // back.
    if (delivered_) {
        payload_.clear();
        delivered_ = false;
    }
    for (;;) {
        if (failure_) return make_error(Errc::invalid_argument, *failure_);
        if (!in_frame_) {
            const std::size_t take = std::min(sizeof(header_) - header_fill_, input_.size());
            std::copy_n(input_.data(), take, header_ + header_fill_);
            header_fill_ += take;
            input_.remove_prefix(take);
            // header_fill_ keeps the count, so a header cut after 3 bytes resumes at byte 3 with
            // the next push.
            if (header_fill_ < sizeof(header_)) return std::optional<FramePiece>{};
            header_fill_ = 0;
            const auto lane = static_cast<unsigned char>(header_[0]);
            if (lane > 3 || header_[1] != 0 || header_[2] != 0 || header_[3] != 0) {
                failure_ = fmt::format(
                    "The log stream holds a malformed frame header (bytes {:02x} {:02x} {:02x} {:02x})", lane,
                    static_cast<unsigned char>(header_[1]), static_cast<unsigned char>(header_[2]),
                    static_cast<unsigned char>(header_[3]));
                continue;
            }
            lane_ = static_cast<LogLane>(lane);
            remaining_ = big_endian_length(header_);
            in_frame_ = remaining_ > 0;  // an empty frame carries nothing to give
            continue;
        }
        // The size of the next part: the rest of the frame, at most the piece limit.
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, piece_limit_));
        // With a limit of 4, a 10-byte payload gives parts of 4, 4 and 2; only the last equals
        // remaining_ and sets frame_end.
        FramePiece piece{lane_, {}, part == remaining_};
        if (payload_.empty() && input_.size() >= part) {
            piece.bytes = input_.substr(0, part);
            input_.remove_prefix(part);
        } else {
            const std::size_t take = std::min(part - payload_.size(), input_.size());
            payload_.append(input_.data(), take);
            input_.remove_prefix(take);
            // remaining_ is untouched here, so the next call works out the same part and goes on
            // filling payload_.
            if (payload_.size() < part) return std::optional<FramePiece>{};
            piece.bytes = payload_;
            delivered_ = true;
        }
        remaining_ -= part;
        if (remaining_ == 0) in_frame_ = false;
        return std::optional<FramePiece>{piece};
    }
}

Status FrameDecoder::finish() const {
    if (failure_) return make_error(Errc::invalid_argument, *failure_);
    if (header_fill_ > 0) {
        return make_error(Errc::io, fmt::format("The log stream ended inside a frame header ({} of 8 bytes)",
                                                header_fill_));
    }
    if (in_frame_) {
        // Bytes gathered in payload_ but not given out still count in remaining_, so they are
        // subtracted: 10 remaining with 4 gathered reports 6 missing.
        return make_error(Errc::io,
                          fmt::format("The log stream ended inside a frame ({} payload bytes missing)",
                                      remaining_ - (delivered_ ? 0 : payload_.size())));
    }
    return ok_status();
}

}  // namespace quorv::container
