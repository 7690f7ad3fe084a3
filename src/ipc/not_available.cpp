#include "ipc/not_available.hpp"

namespace quorv::ipc {

namespace {

Error not_available(const dispatch::FrontendCall& call) {
    return make_error("`" + call.name + "` is not available in this build yet.");
}

}  // namespace

dispatch::CommandResult not_available_inline(dispatch::FrontendCall& call) {
    return not_available(call);
}

boost::asio::awaitable<dispatch::CommandResult> not_available_task(dispatch::FrontendCall& call) {
    co_return not_available(call);
}

}  // namespace quorv::ipc
