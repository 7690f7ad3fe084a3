// The Base64 text of a download, arriving in pieces of any size: white space (line feeds,
// carriage returns, blanks) is dropped, and whole groups of four characters are decoded as soon
// as they are there, so only a few characters wait for the next piece.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::sftp {

class DownloadDecoder {
  public:
    // Decodes what `piece` completes and appends the bytes to `out`;
    // "Base64 decode error: ..." on text that is not Base64.
    Status feed(std::string_view piece, std::string& out);
    // Decodes what is left at the end; "Base64 decode error (tail): ..." when it is not whole.
    Status finish(std::string& out);

  private:
    std::string pending_;  // at most three characters between pieces
    bool ended_ = false;   // a group with "=" has come: nothing may follow
};

}  // namespace quorv::sftp
