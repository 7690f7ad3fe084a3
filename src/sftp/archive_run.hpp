// Running remote archives: the tool probe, the free name, the count for the progress, and the
// archiver itself on a terminal whose output goes out as "archive-output-<operation id>" events,
// after one "archive-total-<operation id>". A cancel finds the run only through its pid file.
// Log records carry the target of the browser's commands.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "records/archive_records.hpp"
#include "ssh/base/live.hpp"
#include "ssh/client/exec.hpp"

namespace quorv::sftp {

inline constexpr std::string_view kArchiveLogTarget = "quorv_lib::ipc::sftp_commands";

// The run writes under a free name; with `replace` (the user chose to replace what has the name
// asked for) what it wrote then takes that name's place, once it has ended well.
struct ArchiveCreateRequest {
    std::string directory;
    std::vector<std::string> entries;
    std::string archive_name;
    records::ArchiveFormat format = records::ArchiveFormat::tarGz;
    std::string operation_id;
    bool replace = false;
};

struct ArchiveExtractRequest {
    std::string directory;
    std::string archive_name;
    std::string operation_id;
    bool replace = false;
};

struct ArchiveCancelRequest {
    std::string operation_id;
    std::string directory;
    std::string produced;
    bool is_directory = false;
};

// The present tools of the host; fails only when the probe cannot run (the SSH layer's sentence).
boost::asio::awaitable<Result<std::vector<std::string>>> probe_archive_tools(
    std::shared_ptr<ssh::SharedConnection> handle);

// The first of the name's candidates that does not exist in `directory`; the requested name when the
// naming command cannot run; a failure when every candidate exists.
boost::asio::awaitable<Result<std::string>> choose_free_name(std::shared_ptr<ssh::SharedConnection> handle,
                                                             std::string directory, std::string name);
// The same among given candidates (the first is the name asked for).
boost::asio::awaitable<Result<std::string>> choose_free_name(std::shared_ptr<ssh::SharedConnection> handle,
                                                             std::string directory,
                                                             std::vector<std::string> candidates);

// The number a count command prints; 0 when there is none, it fails or prints anything else.
boost::asio::awaitable<std::uint64_t> run_count_command(std::shared_ptr<ssh::SharedConnection> handle,
                                                        std::optional<std::string> command);

boost::asio::awaitable<Result<records::ArchiveResult>> create_archive(
    std::shared_ptr<ssh::SharedConnection> handle, ArchiveCreateRequest request,
    ssh::client::ExecEventSink events);
boost::asio::awaitable<Result<records::ArchiveResult>> extract_archive(
    std::shared_ptr<ssh::SharedConnection> handle, ArchiveExtractRequest request,
    ssh::client::ExecEventSink events);
// Never fails: what the host answers is not looked at.
boost::asio::awaitable<void> cancel_archive(std::shared_ptr<ssh::SharedConnection> handle,
                                            ArchiveCancelRequest request);

}  // namespace quorv::sftp
