// Starting the database client's background jobs: a fresh id, the job's stop flag in the
// registry's job table, its events to the page on "db-job-<id>", its work run detached to its one
// final event, and its removal from the table after that event. Backups, restores and imports all
// start this way; db_cancel_job raises the flag.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "db/jobs/job.hpp"
#include "dispatch/call.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::db_cmd {

// Makes the job's work once the job exists (its id, its stop flag and its events).
using MakeJobWork = std::function<db::JobWork(db::Job job)>;

// Registers a job under a new version-4 UUID and gives the id at once; the work starts detached
// once the call's answer carrying that id has gone to the page, so that no event of the job comes
// before it. The job is taken out of the table after its final event.
boost::asio::awaitable<Result<std::string>> start_db_job(dispatch::FrontendCall& call, state::AppState& state,
                                                         MakeJobWork make_work);

// Raises the stop flag of `job`; an unknown or ended job is no error.
boost::asio::awaitable<void> stop_db_job(state::AppState& state, std::string_view job);

}  // namespace quorv::ipc::db_cmd
