// The events of the database client's jobs: progress while a job runs, then its summary or its
// failure, all on "db-job-<id>".
#pragma once

#include <tuple>

#include "records/event.hpp"
#include "records/job_events.hpp"

namespace quorv::db::events {

inline constexpr records::Event<records::JobEvent> kJob{"db-job-{id}"};

// Every event above, for the area's declaration (src/ipc/db/area.cmake).
inline constexpr auto kAll = std::tuple{kJob};

}  // namespace quorv::db::events
