// The desktop's clipboard text as the VNC sessions use it: read for the panel's clipboard sync,
// written with the server's clipboard text. A host without a clipboard (headless) fails both.
#pragma once

#include <memory>
#include <string>

#include "core/result.hpp"

namespace quorv::vnc {

class LocalClipboard {
  public:
    virtual ~LocalClipboard() = default;
    // The clipboard's text; fails when it holds none or cannot be read.
    virtual Result<std::string> read_text() = 0;
    virtual Status write_text(const std::string& text) = 0;
};

// A clipboard that is not there: reading and writing fail with "no clipboard on this host".
std::shared_ptr<LocalClipboard> headless_clipboard();

}  // namespace quorv::vnc
