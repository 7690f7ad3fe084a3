/*
 * Answers a lock report with three calls in a fixed order, on objects it borrows but does not own.
 */
#include "desktop/lock_notice.hpp"

#include "desktop/events.hpp"
#include "prompts/prompts.hpp"

namespace quorv::desktop {

void LockNotice::system_locked() {
    prompts::clear_passphrase_cache(prompts_);
    prompts::cancel_passphrase_prompts(prompts_);
    (void)emitter_.send(events::kSystemLocked, nullptr);
}

}  // namespace quorv::desktop
