// The problem report commands' task half: building and writing the report.
#include <boost/describe/class.hpp>

#include "core/paths.hpp"
#include "dispatch/arguments.hpp"
#include "ipc/handlers.hpp"
#include "report/report.hpp"
#include "runtime/blocking.hpp"

namespace quorv::report {
BOOST_DESCRIBE_STRUCT(Private, (), (text, label))
}

namespace quorv::ipc {

boost::asio::awaitable<dispatch::CommandResult> report_prepare(dispatch::FrontendCall& call) {
    QUORV_CO_TRY(auto values, dispatch::arg<std::vector<report::Private>>(call, "private"));
    auto report = co_await runtime::run_blocking(
        [&values] { return report::prepare_report(app_data_dir(), std::move(values)); });
    if (!report) co_return std::move(report).error();
    co_return dispatch::Reply{report::to_json(*report)};
}

}  // namespace quorv::ipc
