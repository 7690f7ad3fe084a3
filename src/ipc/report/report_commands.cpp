// The problem report commands: building and writing the report, and revealing it.
#include "core/paths.hpp"
#include "ipc/report/commands.hpp"
#include "runtime/blocking.hpp"

namespace quorv::ipc::report_cmd {

boost::asio::awaitable<Result<dispatch::JsonOf<report::ProblemReport>>> report_prepare(PrepareArgs& args) {
    auto report = co_await runtime::run_blocking(
        [&args] { return report::prepare_report(app_data_dir(), std::move(args.private_)); });
    if (!report) co_return std::move(report).error();
    co_return dispatch::JsonOf<report::ProblemReport>{report::to_json(*report)};
}

Status report_reveal(dispatch::FrontendCall&) {
    return report::reveal_problem_report(app_data_dir());
}

}  // namespace quorv::ipc::report_cmd
