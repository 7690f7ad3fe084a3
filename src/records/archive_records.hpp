// Records of the SFTP archive commands: the progress event, the reply and the archive format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/traits.hpp"

namespace quorv::records {

// Payload of "archive-total-<operation id>". `produced` names the output as UTF-8 (bytes that are
// not replaced), `producedBytes` exactly: a name need not be UTF-8.
struct ArchiveProgress {
    std::string operationId;
    std::uint64_t total = 0;
    std::string tool;
    bool measurable = false;
    std::string produced;
    std::vector<std::uint8_t> producedBytes;
    bool operator==(const ArchiveProgress&) const = default;
};
BOOST_DESCRIBE_STRUCT(ArchiveProgress, (), (operationId, total, tool, measurable, produced, producedBytes))

// Tools whose progress can be measured against a total.
bool is_measurable_tool(std::string_view tool) noexcept;
// `produced` is the output's exact name.
ArchiveProgress make_archive_progress(std::string operation_id, std::uint64_t total, std::string tool,
                                      std::string_view produced);

// What sftp_archive_create and sftp_archive_extract resolve with; the output's name as in
// `ArchiveProgress`.
struct ArchiveResult {
    std::string tool;
    std::string produced;
    std::vector<std::uint8_t> producedBytes;
    bool operator==(const ArchiveResult&) const = default;
};
BOOST_DESCRIBE_STRUCT(ArchiveResult, (), (tool, produced, producedBytes))

// `produced` is the output's exact name.
ArchiveResult make_archive_result(std::string tool, std::string_view produced);

enum class ArchiveFormat { tarGz, tarBz2, tarXz, tarZst, zip };
BOOST_DESCRIBE_ENUM(ArchiveFormat, tarGz, tarBz2, tarXz, tarZst, zip)

}  // namespace quorv::records
