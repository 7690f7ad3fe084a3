// The file the editor window opens: which connection and path it is, the name its tab shows and
// its text. The page hands it to editor_open_file; the editor window gets it back unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::ipc::editor_cmd {

struct FileToOpen {
    std::string connection_id;
    std::string path;
    std::string filename;  // empty: the editor names the tab after the path's last part
    std::string content;   // empty when not given
    // The exact path when `path` (shown as UTF-8) is not: the editor saves to these bytes.
    std::optional<std::vector<std::uint8_t>> pathBytes;
    bool operator==(const FileToOpen&) const = default;
};
BOOST_DESCRIBE_STRUCT(FileToOpen, (), (connection_id, path, filename, content, pathBytes))

}  // namespace quorv::ipc::editor_cmd

template <>
struct quorv::records::record_traits<quorv::ipc::editor_cmd::FileToOpen> {
    static constexpr std::string_view name = "FileToOpen";
    static constexpr records::rename keys[] = {{"connection_id", "connectionId"}};
    static constexpr std::string_view defaults[] = {"filename", "content"};
    static constexpr std::string_view omit_empty[] = {"pathBytes"};
};
