// The events of the SFTP transfers and archive runs: a transfer's progress, end or failure, and an
// archive run's total and output.
#pragma once

#include <cstddef>
#include <string>
#include <tuple>

#include "records/archive_records.hpp"
#include "records/event.hpp"
#include "records/job_events.hpp"
#include "records/shared_records.hpp"

namespace quorv::sftp::events {

inline constexpr records::Event<records::TransferProgress> kTransferProgress{"transfer-progress-{id}"};
inline constexpr records::Event<std::nullptr_t> kTransferComplete{"transfer-complete-{id}"};
// The failure's sentence.
inline constexpr records::Event<std::string> kTransferError{"transfer-error-{id}"};
inline constexpr records::Event<records::ArchiveProgress> kArchiveTotal{"archive-total-{id}"};
// Sent by the command runner as "<prefix>-<run id>" (ssh/client/exec.hpp) with kArchiveOutputPrefix.
inline constexpr records::Event<records::RemoteOutputChunk> kArchiveOutput{"archive-output-{id}"};
inline constexpr std::string_view kArchiveOutputPrefix = "archive-output";

// Every event above, for the area's declaration (src/ipc/<area>/area.cmake).
inline constexpr auto kAll =
    std::tuple{kTransferProgress, kTransferComplete, kTransferError, kArchiveTotal, kArchiveOutput};

}  // namespace quorv::sftp::events
