// Files a page hands over for upload ("plugin:upload|append", "plugin:upload|discard"). A browser
// page has no paths of the user's files, only their bytes: it sends them in pieces of Base64 text,
// which are written into a private folder of the drag staging folder (cleared at every start),
// and uploads the local copy whose path the last piece answers like any other local file.
#pragma once

#include "shell/plugin_router.hpp"

namespace quorv::shell {

// The largest piece of Base64 text one append takes (4 MiB of text: 3 MiB of bytes).
inline constexpr std::size_t kMaxUploadPieceChars = 4u << 20;

// append {id, name, data, first}: `id` (1 to 64 of a-z, 0-9 and "-") names the upload, `name` the
// file; `first` starts the copy afresh, otherwise the bytes are added to its end. Answers the
// copy's path. discard {id, name}: removes the copy and its folder.
void install_page_upload_plugin(PluginRouter& router);

}  // namespace quorv::shell
