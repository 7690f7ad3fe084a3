// What the application does when the computer locks or goes to sleep: forget the cached
// password-manager passphrases, close the passphrase questions still open, and tell every page
// with "system-locked" (payload null). The lock watcher reports here; setup wires the two.
#pragma once

#include "dispatch/call.hpp"
#include "lockwatch/lock_watcher.hpp"

namespace quorv::prompts {
struct Prompts;
}

namespace quorv::desktop {

class LockNotice final : public lockwatch::LockSink {
  public:
    // Both must outlive the watcher that reports here.
    LockNotice(prompts::Prompts& prompts, dispatch::Emitter& emitter)
        : prompts_(prompts), emitter_(emitter) {}
    // The cache is cleared and the questions closed first; a failure to send is ignored.
    void system_locked() override;

  private:
    prompts::Prompts& prompts_;
    dispatch::Emitter& emitter_;
};

}  // namespace quorv::desktop
