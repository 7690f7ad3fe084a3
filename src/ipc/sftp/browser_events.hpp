// The file browser's own event: a text file was saved, so a folder listing that shows it is out
// of date (its size and time changed).
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "records/event.hpp"
#include "records/traits.hpp"

namespace quorv::ipc::sftp_cmd {

// `path` as UTF-8 (bytes that are not replaced), `pathBytes` exactly.
struct FileSaved {
    std::string connectionId;
    std::string path;
    std::vector<std::uint8_t> pathBytes;
};
BOOST_DESCRIBE_STRUCT(FileSaved, (), (connectionId, path, pathBytes))

}  // namespace quorv::ipc::sftp_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::sftp_cmd::FileSaved> {
    static constexpr std::string_view name = "SftpFileSaved";
};
}  // namespace quorv::records

namespace quorv::ipc::sftp_cmd::events {

inline constexpr records::Event<FileSaved> kFileSaved{"sftp-file-saved"};

// Every event above, for the area's declaration (src/ipc/<area>/area.cmake).
inline constexpr auto kAll = std::tuple{kFileSaved};

}  // namespace quorv::ipc::sftp_cmd::events
