// The problem report area: building and writing the report, and showing it in the file browser.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <vector>

#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "dispatch/json_of.hpp"
#include "records/traits.hpp"
#include "report/report.hpp"

namespace quorv::report {
BOOST_DESCRIBE_STRUCT(Private, (), (text, label))
// What report::to_json writes.
BOOST_DESCRIBE_STRUCT(ProblemReport, (), (path, log, version, os, desktop, problems))
}  // namespace quorv::report

namespace quorv::ipc::report_cmd {

struct PrepareArgs {
    std::vector<report::Private> private_;
};
BOOST_DESCRIBE_STRUCT(PrepareArgs, (), (private_))

}  // namespace quorv::ipc::report_cmd

template <>
struct quorv::records::record_traits<quorv::ipc::report_cmd::PrepareArgs> {
    static constexpr records::rename keys[] = {{"private_", "private"}};
};

namespace quorv::ipc::report_cmd {

boost::asio::awaitable<Result<dispatch::JsonOf<report::ProblemReport>>> report_prepare(PrepareArgs& args);
Status report_reveal(dispatch::FrontendCall& call);

}  // namespace quorv::ipc::report_cmd
