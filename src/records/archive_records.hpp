// Records of the SFTP archive commands: the progress event, the reply and the archive format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/traits.hpp"

namespace quorv::records {

// Payload of "archive-total-<operation id>".
struct ArchiveProgress {
    std::string operationId;
    std::uint64_t total = 0;
    std::string tool;
    bool measurable = false;
    std::string produced;
    bool operator==(const ArchiveProgress&) const = default;
};
BOOST_DESCRIBE_STRUCT(ArchiveProgress, (), (operationId, total, tool, measurable, produced))

// Tools whose progress can be measured against a total.
bool is_measurable_tool(std::string_view tool) noexcept;
ArchiveProgress make_archive_progress(std::string operation_id, std::uint64_t total, std::string tool,
                                      std::string produced);

// What sftp_archive_create and sftp_archive_extract resolve with.
struct ArchiveResult {
    std::string tool;
    std::string produced;
    bool operator==(const ArchiveResult&) const = default;
};
BOOST_DESCRIBE_STRUCT(ArchiveResult, (), (tool, produced))

enum class ArchiveFormat { tarGz, tarBz2, tarXz, tarZst, zip };
BOOST_DESCRIBE_ENUM(ArchiveFormat, tarGz, tarBz2, tarXz, tarZst, zip)

}  // namespace quorv::records
