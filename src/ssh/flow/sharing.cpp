/*
 * Translates the ControlPath options into the settings the master registry takes, and picks the
 * registry. The lookup in start_shared_session and the registration in offer_as_master both go
 * through these functions, so for one environment they work with the same settings and the same
 * registry.
 */
#include "ssh/flow/sharing.hpp"

#include "ssh/control/masters.hpp"

namespace quorv::ssh::flow {

namespace {

control::ControlMasterMode mode_of(sshconf::ControlMasterMode mode) {
    switch (mode) {
        case sshconf::ControlMasterMode::yes:
            return control::ControlMasterMode::yes;
        case sshconf::ControlMasterMode::automatic:
            return control::ControlMasterMode::auto_;
        case sshconf::ControlMasterMode::ask:
            return control::ControlMasterMode::ask;
        case sshconf::ControlMasterMode::autoask:
            return control::ControlMasterMode::autoask;
        case sshconf::ControlMasterMode::no:
            // Leaves the switch for the shared return, which also catches a value outside the
            // enum.
            break;
    }
    return control::ControlMasterMode::no;
}

}  // namespace

std::optional<control::ControlSettings> control_settings_of(const sshconf::SessionOptions& options) {
    if (!options.control_sharing || !options.control_sharing->path) return std::nullopt;
    const sshconf::ControlSharing& sharing = *options.control_sharing;
    control::ControlSettings settings;
    settings.control_path = sharing.path;
    settings.mode = mode_of(sharing.mode);
    // An absent persist means not held, a count of zero or less means forever, and a positive one
    // is kept as the duration: 0 gives forever(), 600 gives after(600).
    if (!sharing.persist)
        settings.persist = control::ControlPersist::not_held();
    else if (sharing.persist->count() <= 0)
        settings.persist = control::ControlPersist::forever();
    else
        settings.persist = control::ControlPersist::after(*sharing.persist);
    return settings;
}

control::ControlMasterRegistry& master_registry(control::ControlMasterRegistry* masters) {
    return masters ? *masters : control::process_control_masters();
}

}  // namespace quorv::ssh::flow
