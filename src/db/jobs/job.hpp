// One running job of the database client, as its work sees it: its id, whether a stop was asked
// for, and the progress it reports; and the running of a job's work to its single final event.
//
// Every job sends zero or more "progress" events and then exactly one final event: "done" with
// the work's summary, or "failed" with its sentence. A lost event is ignored.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.hpp"
#include "db/jobs/job_table.hpp"
#include "records/event.hpp"
#include "records/job_events.hpp"

namespace quorv::db {

using JobSummary = records::job_event::Summary;

class Job {
  public:
    Job(std::string id, StopFlag stop, records::EventSink events)
        : id_(std::move(id)), stop_(std::move(stop)), events_(std::move(events)) {}

    [[nodiscard]] const std::string& id() const noexcept { return id_; }
    // True once the job was asked to stop; each job decides where it looks.
    [[nodiscard]] bool stop_requested() const noexcept { return stop_ && stop_->load(); }
    // The flag itself, for work that looks at it between its own steps.
    [[nodiscard]] const StopFlag& stop_flag() const noexcept { return stop_; }
    // Sends a "progress" event; a lost event is ignored.
    void progress(std::string step, std::uint64_t done, std::uint64_t total, std::uint64_t rows) const;
    // Sends the final event of `outcome`: "done" with the summary or "failed" with the sentence.
    void finish(const Result<JobSummary>& outcome) const;

  private:
    std::string id_;
    StopFlag stop_;
    records::EventSink events_;
};

// What a job does; it ends with the summary to report or the sentence it failed with. It lets go
// of every connection lock it took before it returns, so the final event follows their release.
using JobWork = boost::asio::awaitable<Result<JobSummary>>;

// Awaits `work`, sends the job's one final event (an exception out of the work is reported as a
// failure) and then awaits `ended`, which takes the job out of its table.
boost::asio::awaitable<void> run_job(Job job, JobWork work,
                                     std::function<boost::asio::awaitable<void>()> ended);

// The sentence of a job whose work ended by an exception.
inline constexpr std::string_view kJobBroke = "The job stopped because of an internal error";

}  // namespace quorv::db
