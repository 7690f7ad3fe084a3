// The last clipboard text a VNC session exchanged with its server, shared by both directions so
// that a text is not sent back where it came from. Server texts arrive as UTF-8 (converted from
// ISO 8859-1 by the client); the panel's texts go out after clipboard_text_to_ascii.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorv::vnc {

class LastClipboard {
  public:
    // A text from the server: true when it is new and goes to the desktop clipboard. It becomes
    // the last text either way (also when writing it fails).
    bool from_server(std::string text);
    // A text from the desktop clipboard: the bytes to send to the server, or none when the
    // converted text is empty, or equals the last text, or when the text itself is the last text
    // (the server's own text coming back, which the conversion would otherwise spoil).
    std::optional<std::string> from_panel(std::string_view text);

  private:
    std::optional<std::string> last_;  // none at first: even an empty server text is new
};

}  // namespace quorv::vnc
