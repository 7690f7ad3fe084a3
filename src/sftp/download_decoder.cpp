#include "sftp/download_decoder.hpp"

#include <cstdint>

namespace quorv::sftp {

Status DownloadDecoder::feed(std::string_view piece, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + decoder_.max_output(piece.size()));
    auto written = decoder_.feed(piece, reinterpret_cast<std::uint8_t*>(out.data() + start));
    if (!written) {
        out.resize(start);
        return make_error(Errc::io, "Base64 decode error: " + written.message());
    }
    out.resize(start + *written);
    return ok_status();
}

Status DownloadDecoder::finish(std::string&) {
    if (auto st = decoder_.finish(); !st)
        return make_error(Errc::io, "Base64 decode error (tail): " + st.message());
    return ok_status();
}

}  // namespace quorv::sftp
