// The desktop's clipboard as the remote sessions see it: text, and lists of local files (offered
// to other programs as "text/uri-list"). A window host serves the calls on its own event loop;
// without a window there is no clipboard: reads fail and writes are dropped (logged at debug).
// Calls may block the calling thread until the host answers; never call them from the host's
// event loop with a lock the loop needs.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::platform {

class LocalClipboard {
  public:
    virtual ~LocalClipboard() = default;

    // The clipboard's text (UTF-8); a failure when it holds none or cannot be read.
    virtual Result<std::string> read_text() = 0;
    // Replaces the clipboard's content with `text`.
    virtual Status write_text(std::string_view text) = 0;
    // The local files on the clipboard, as absolute paths; a failure when it holds none.
    virtual Result<std::vector<std::filesystem::path>> read_files() = 0;
    // Replaces the clipboard's content with these files.
    virtual Status write_files(const std::vector<std::filesystem::path>& paths) = 0;
    // Text the page read from its browser's clipboard, for the remote sessions to take. Only a
    // browser page's clipboard holds such text; the desktop's own refuses it.
    virtual Status take_text_from_page(std::string text);
};

// The clipboard of a process without a window.
std::shared_ptr<LocalClipboard> make_headless_clipboard();

// A clipboard kept in memory (tests, and sessions that must not touch the desktop's).
std::shared_ptr<LocalClipboard> make_memory_clipboard();

// "file:///a%20b" lines of a text/uri-list to paths (other schemes and comments are skipped), and
// paths to such a list (CRLF after each line).
std::vector<std::filesystem::path> paths_from_uri_list(std::string_view list);
std::string uri_list_from_paths(const std::vector<std::filesystem::path>& paths);

}  // namespace quorv::platform
