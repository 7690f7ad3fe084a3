// The Base64 text of a download, arriving in pieces of any size: white space (line feeds,
// carriage returns, blanks) is dropped, and whole groups of four characters are decoded as soon
// as they are there, straight into the caller's write buffer, so only a few characters wait for
// the next piece.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "crypto/encoding.hpp"

namespace quorv::sftp {

class DownloadDecoder {
  public:
    // Decodes what `piece` completes and appends the bytes to `out`;
    // "Base64 decode error: ..." on text that is not Base64.
    Status feed(std::string_view piece, std::string& out);
    // The end of the text; "Base64 decode error (tail): ..." when it stops inside a group.
    Status finish(std::string& out);

  private:
    crypto::Base64StreamDecoder decoder_;
};

}  // namespace quorv::sftp
