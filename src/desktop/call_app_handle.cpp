/*
 * Resolves a front-end call to its application handle through the call's shell context; a missing
 * context and a context without a handle end in the same error.
 */
#include "desktop/call_app_handle.hpp"

namespace quorv::desktop {

Result<std::shared_ptr<AppHandle>> app_handle(const dispatch::FrontendCall& call) {
    auto handle = call.shell ? call.shell->app_handle() : nullptr;
    if (!handle) return make_error("The application handle is not available.");
    return handle;
}

}  // namespace quorv::desktop
