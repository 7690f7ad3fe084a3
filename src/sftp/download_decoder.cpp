#include "sftp/download_decoder.hpp"

#include <span>

#include "crypto/encoding.hpp"
#include "text/ascii.hpp"

namespace quorv::sftp {

namespace {
Status decode_append(std::string_view text, std::string& out, const char* prefix) {
    auto bytes = crypto::base64_decode(text);
    if (!bytes) return make_error(Errc::io, std::string(prefix) + bytes.message());
    out.append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return ok_status();
}
}  // namespace

Status DownloadDecoder::feed(std::string_view piece, std::string& out) {
    std::string text = std::move(pending_);
    pending_.clear();
    text.reserve(text.size() + piece.size());
    for (char c : piece) {
        if (!text::ascii_space(c)) text.push_back(c);
    }
    if (text.empty()) return ok_status();
    if (ended_) return make_error(Errc::io, "Base64 decode error: text follows the end of the data.");
    const std::size_t whole = text.size() - text.size() % 4;
    if (whole > 0) {
        if (text[whole - 1] == '=') ended_ = true;
        if (auto st = decode_append(std::string_view(text).substr(0, whole), out, "Base64 decode error: ");
            !st) {
            return st;
        }
    }
    pending_ = text.substr(whole);
    return ok_status();
}

Status DownloadDecoder::finish(std::string& out) {
    if (pending_.empty()) return ok_status();
    std::string rest = std::move(pending_);
    pending_.clear();
    return decode_append(rest, out, "Base64 decode error (tail): ");
}

}  // namespace quorv::sftp
