// The browsing requests of an open cluster: one plain list request per collection (no query
// parameters: the whole collection in one answer), rows in the server's order, except namespaces
// (sorted by name) and events (newest first). Each answer is read as it arrives, every item made
// into its row and dropped. Failures are the client's (api_client.hpp) and the reader's
// (list_reader.hpp), and a list past what one page shows: more than kMaxListRows rows, or rows of
// more than kMaxListBytes as the page gets them.
#pragma once

#include <malloc.h>

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "k8s/api_client.hpp"
#include "k8s/kinds.hpp"
#include "k8s/rows.hpp"
#include "records/records.hpp"

namespace quorv::k8s {

// What one call shows at most: a number of rows, and their size in the page's JSON (which leaves room
// within the 16 MiB of one message to the page).
inline constexpr std::size_t kMaxListRows = 100'000;
inline constexpr std::size_t kMaxListBytes = 15 * 1024 * 1024;

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

// `ns` none: every namespace.
Task<std::vector<std::string>> list_namespaces(const ApiClient& client);
Task<std::vector<PodRow>> list_pods(const ApiClient& client, std::optional<std::string> ns);
Task<std::vector<EventRow>> list_events(const ApiClient& client, std::optional<std::string> ns);
// Deployments, then StatefulSets, then DaemonSets; the first refused list fails the whole.
Task<std::vector<WorkloadRow>> list_workloads(const ApiClient& client, std::optional<std::string> ns);
// Jobs, CronJobs, Services and Nodes whole, with their summaries; the other kinds metadata only.
Task<std::vector<ObjectRow>> list_objects(const ApiClient& client, Kind kind, std::optional<std::string> ns);

// Lists of more rows than this give their memory back to the system once written: glibc would keep
// it for the process otherwise.
inline constexpr std::size_t kTrimAfterRows = 1000;

// The rows as the page gets them (the record writer's JSON); the rows are gone when it returns.
template <class Row>
Result<std::string> rows_json(std::vector<Row> rows) {
    Result<std::string> text = records::try_to_json(rows);
    const bool large = rows.size() > kTrimAfterRows;
    rows = std::vector<Row>();
    if (large) malloc_trim(0);
    return text;
}

}  // namespace quorv::k8s
