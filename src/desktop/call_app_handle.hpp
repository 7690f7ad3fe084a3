// The application handle of a front-end call, as command handlers reach it (the handle itself is
// shell/app_handle.hpp).
#pragma once

#include <memory>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "shell/app_handle.hpp"

namespace quorv::desktop {

using AppHandle = shell::AppHandle;

// The application handle of a call, through its shell context.
// Fails with "The application handle is not available." when there is none.
Result<std::shared_ptr<AppHandle>> app_handle(const dispatch::FrontendCall& call);

}  // namespace quorv::desktop
