#include "sessions/ssh_approvals.hpp"

namespace quorv::sessions {

void derive_own_approvals(SshOptions& options, const ApprovalSigner* signer, std::string_view context) {
    if (signer == nullptr) {
        options.my_approved_commands.emplace();
        options.my_accepted_weakenings.emplace();
        return;
    }
    options.my_approved_commands = verified_texts(options.approved_commands, signer->user_id, signer->key,
                                                  ApprovalKind::command, context);
    options.my_accepted_weakenings = verified_texts(options.accepted_weakenings, signer->user_id, signer->key,
                                                    ApprovalKind::weakening, context);
}

void sign_own_approvals(SshOptions& options, const ApprovalSigner* signer, std::string_view context) {
    if (signer != nullptr) {
        if (options.my_approved_commands)
            options.approved_commands =
                sign_approval_list(options.approved_commands, *options.my_approved_commands, signer->key,
                                   signer->user_id, ApprovalKind::command, context);
        if (options.my_accepted_weakenings)
            options.accepted_weakenings =
                sign_approval_list(options.accepted_weakenings, *options.my_accepted_weakenings, signer->key,
                                   signer->user_id, ApprovalKind::weakening, context);
    }
    options.my_approved_commands.reset();
    options.my_accepted_weakenings.reset();
}

}  // namespace quorv::sessions
