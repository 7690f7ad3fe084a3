// The update area: asks the release feed whether a newer version exists.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <optional>

#include "core/result.hpp"
#include "dispatch/command.hpp"
#include "dispatch/json_of.hpp"
#include "records/traits.hpp"
#include "update/update_check.hpp"

namespace quorv::update {
// What update::to_json writes.
BOOST_DESCRIBE_STRUCT(UpdateInfo, (), (version, url, notes))
}  // namespace quorv::update

template <>
struct quorv::records::record_traits<quorv::update::UpdateInfo> {
    static constexpr std::string_view name = "UpdateInfo";
};

namespace quorv::ipc::update_cmd {

boost::asio::awaitable<Result<dispatch::JsonOf<std::optional<update::UpdateInfo>>>> app_update_check(
    dispatch::FrontendCall& call);

}  // namespace quorv::ipc::update_cmd
