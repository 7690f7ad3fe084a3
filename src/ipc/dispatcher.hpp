// The single handler the shell gives every application command call to.
#pragma once

#include "dispatch/call.hpp"
#include "ipc/command_entry.hpp"

namespace quorv::ipc {

// Takes the call over. Returns false when its name is not a command, having released the
// call unanswered (the shell then rejects it with its own not-found message). Otherwise
// returns true: an Inline command has answered by then; a Task command has been started on
// the runtime (or queued behind its page's other running calls; a quick one never is) and answers
// when its handler ends, or with "Cancelled." once its page cancels it, where its command allows.
bool invoke_dispatch(dispatch::FrontendCall call);

// invoke_dispatch() for a call whose entry is already known: runs it as its entry says.
void dispatch_entry(const CommandEntry& entry, dispatch::FrontendCall call);

}  // namespace quorv::ipc
