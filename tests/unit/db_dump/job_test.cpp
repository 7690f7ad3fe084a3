// The job machinery: the table's stop flags, and every job ending with exactly one final event
// after its progress, then leaving the table.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/jobs/job.hpp"
#include "runtime/runtime.hpp"

namespace quorv::db {
namespace {

namespace asio = boost::asio;

// Runs jobs to their end with block_on and compares the events they sent with the exact JSON
// expected. The fixture's sink appends each event to sent_, and the callback given to run_job
// counts in ended_ how often a job's end was reported. Three small coroutines supply the outcomes:
// success, a returned error and an exception. JobTable is tested on its own, without a runtime.
struct Sent {
    std::string name;
    std::string payload;
};

TEST(JobTable, StopRaisesTheFlagOfARunningJobOnly) {
    JobTable table;
    StopFlag flag = table.add("a");
    EXPECT_FALSE(flag->load());
    EXPECT_FALSE(table.stop("never-issued"));
    EXPECT_TRUE(table.stop("a"));
    // The flag handed out by add is shared with the table, so stop is visible through the copy the
    // job holds.
    EXPECT_TRUE(flag->load());
    // A new job under the same id gets a new flag.
    StopFlag again = table.add("a");
    EXPECT_FALSE(again->load());
    // The second add took the place of the first entry, so one remove leaves the table empty.
    table.remove("a");
    EXPECT_FALSE(table.stop("a"));
    EXPECT_EQ(table.size(), 0U);
}

class RunJobTest : public ::testing::Test {
  protected:
    // The sink captures this, so a job holding it must not outlive the fixture; the jobs here are
    // locals of the test bodies.
    records::EventSink sink() {
        return [this](std::string name, std::string payload) {
            sent_.push_back({std::move(name), std::move(payload)});
        };
    }
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const Sent& s : sent_) {
            EXPECT_EQ(s.name, "db-job-j1");
            out.emplace_back(boost::json::parse(s.payload).as_object().at("kind").as_string());
        }
        return out;
    }
    runtime::Runtime rt_{1};
    std::vector<Sent> sent_;
    int ended_ = 0;
};

asio::awaitable<Result<JobSummary>> two_steps(Job job) {
    job.progress("Running", 0, 2, 0);
    job.progress("Done", 2, 2, 5);
    co_return JobSummary{0, 5, 2, {"x"}};
}

asio::awaitable<Result<JobSummary>> failing(Job job) {
    job.progress("Running", 0, 1, 0);
    co_return make_error(Errc::database, "Statement 1 (x\xE2\x80\xA6): boom");
}

// The co_return after the throw is never reached, but it makes this function a coroutine. Without
// it the exception would leave the call itself, before run_job had started.
asio::awaitable<Result<JobSummary>> throwing(Job) {
    throw std::runtime_error("broken");
    co_return JobSummary{};
}

TEST_F(RunJobTest, ProgressThenOneDoneThenTheEnd) {
    Job job("j1", std::make_shared<std::atomic<bool>>(false), sink());
    rt_.block_on(run_job(job, two_steps(job), [this]() -> asio::awaitable<void> {
        // Two progress events and the final one are already recorded when the callback runs.
        EXPECT_EQ(sent_.size(), 3U);  // the final event comes before the removal
        ++ended_;
        co_return;
    }));
    EXPECT_EQ(kinds(), (std::vector<std::string>{"progress", "progress", "done"}));
    EXPECT_EQ(sent_[2].payload, R"({"kind":"done","tables":0,"rows":5,"statements":2,"failed":["x"]})");
    EXPECT_EQ(sent_[1].payload, R"({"kind":"progress","step":"Done","done":2,"total":2,"rows":5})");
    EXPECT_EQ(ended_, 1);
}

TEST_F(RunJobTest, AFailureOrAnExceptionEndsWithOneFailed) {
    // There is no stop flag here, and the same job is run twice. The first run adds "progress" and
    // "failed"; the second throws before any progress and adds only "failed".
    Job job("j1", nullptr, sink());
    rt_.block_on(run_job(job, failing(job), [this]() -> asio::awaitable<void> {
        ++ended_;
        co_return;
    }));
    rt_.block_on(run_job(job, throwing(job), [this]() -> asio::awaitable<void> {
        ++ended_;
        co_return;
    }));
    EXPECT_EQ(kinds(), (std::vector<std::string>{"progress", "failed", "failed"}));
    EXPECT_EQ(sent_[1].payload, R"({"kind":"failed","message":"Statement 1 (x…): boom"})");
    // The exception's own text, "broken", does not reach the event; the message is kJobBroke.
    EXPECT_EQ(sent_[2].payload,
              std::string(R"({"kind":"failed","message":")") + std::string(kJobBroke) + "\"}");
    EXPECT_EQ(ended_, 2);
}

TEST_F(RunJobTest, ALostEventDoesNotStopTheJob) {
    // The sink is empty and the stop flag is already raised. two_steps never looks at the flag, so
    // it runs through and the end callback is still called once.
    Job job("j1", std::make_shared<std::atomic<bool>>(true), records::EventSink{});
    EXPECT_TRUE(job.stop_requested());
    rt_.block_on(run_job(job, two_steps(job), [this]() -> asio::awaitable<void> {
        ++ended_;
        co_return;
    }));
    EXPECT_EQ(ended_, 1);
}

}  // namespace
}  // namespace quorv::db
