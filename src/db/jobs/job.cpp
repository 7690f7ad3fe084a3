/*
 * Sends a job's events under its id, and runs its work so that a returned result and a thrown
 * std::exception both become one outcome for finish().
 */
#include "db/jobs/job.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "db/jobs/events.hpp"

namespace quorv::db {

void Job::progress(std::string step, std::uint64_t done, std::uint64_t total, std::uint64_t rows) const {
    const records::JobEvent event{records::job_event::Progress{std::move(step), done, total, rows}};
    (void)events_.send(events::kJob, id_, event);
}

void Job::finish(const Result<JobSummary>& outcome) const {
    if (outcome) {
        const records::JobEvent event{*outcome};
        (void)events_.send(events::kJob, id_, event);
    } else {
        const records::JobEvent event{records::job_event::Failed{outcome.message()}};
        (void)events_.send(events::kJob, id_, event);
    }
}

boost::asio::awaitable<void> run_job(Job job, JobWork work,
                                     std::function<boost::asio::awaitable<void>()> ended) {
    // Filled by the try or the catch and used after both, since a handler cannot contain co_await.
    std::optional<Result<JobSummary>> outcome;
    try {
        outcome.emplace(co_await std::move(work));
    } catch (const std::exception&) {
        outcome.emplace(make_error(Errc::unspecified, std::string(kJobBroke)));
    }
    job.finish(*outcome);
    // Awaited after the final event, so the job is still in its table while that is sent; an empty
    // function is skipped.
    if (ended) co_await ended();
}

}  // namespace quorv::db
