// Records that report long-running work: database job events, transfer progress, plugin status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::records {

namespace job_event {
struct Progress {
    std::string step;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::uint64_t rows = 0;
    bool operator==(const Progress&) const = default;
};
BOOST_DESCRIBE_STRUCT(Progress, (), (step, done, total, rows))

struct Summary {
    std::uint64_t tables = 0;
    std::uint64_t rows = 0;
    std::uint64_t statements = 0;
    std::vector<std::string> failed;
    bool operator==(const Summary&) const = default;
};
BOOST_DESCRIBE_STRUCT(Summary, (), (tables, rows, statements, failed))

struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
};
BOOST_DESCRIBE_STRUCT(Failed, (), (message))
}  // namespace job_event

// Payload of "db-job-<id>": progress while a job runs, then its summary or its failure.
struct JobEvent : variant_of<job_event::Progress, job_event::Summary, job_event::Failed> {
    using variant_of::variant_of;
};

template <>
struct record_traits<JobEvent> {
    static constexpr std::string_view name = "JobEvent";
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view names[] = {"progress", "done", "failed"};
    static constexpr std::string_view variant_names[] = {"Progress", "Done", "Failed"};
};

// Payload of "transfer-progress-<id>".
struct TransferProgress {
    std::string id;
    std::string filename;
    std::uint64_t bytesTransferred = 0;
    std::uint64_t totalBytes = 0;
    double percent = 0;
    bool operator==(const TransferProgress&) const = default;
};
BOOST_DESCRIBE_STRUCT(TransferProgress, (), (id, filename, bytesTransferred, totalBytes, percent))

// 100 for an empty transfer; otherwise 100 * transferred / total, never above 100.
double transfer_percent(std::uint64_t transferred, std::uint64_t total) noexcept;
TransferProgress make_transfer_progress(std::string id, std::string filename, std::uint64_t transferred,
                                        std::uint64_t total);

namespace plugin_status {
struct Loaded {
    bool operator==(const Loaded&) const = default;
};
BOOST_DESCRIBE_STRUCT(Loaded, (), ())
struct Running {
    bool operator==(const Running&) const = default;
};
BOOST_DESCRIBE_STRUCT(Running, (), ())
struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};
BOOST_DESCRIBE_STRUCT(Error, (), (message))
struct Disabled {
    bool operator==(const Disabled&) const = default;
};
BOOST_DESCRIBE_STRUCT(Disabled, (), ())
}  // namespace plugin_status

// The state of a plugin, written as the `status` member of the plugin information record.
struct PluginStatus : variant_of<plugin_status::Loaded, plugin_status::Running, plugin_status::Error,
                                 plugin_status::Disabled> {
    using variant_of::variant_of;
};

template <>
struct record_traits<PluginStatus> {
    static constexpr std::string_view name = "PluginStatus";
    static constexpr std::string_view tag = "status";
    static constexpr std::string_view names[] = {"Loaded", "Running", "Error", "Disabled"};
};

}  // namespace quorv::records
