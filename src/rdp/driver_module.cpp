// The exported table of the remote-desktop driver module (see driver_module.hpp).
#include "rdp/driver_module.hpp"

namespace {

const quorv::rdp::RdpDriverModule kModule{.run_session = &quorv::rdp::run_rdp_session_task};

}  // namespace

extern "C" __attribute__((visibility("default"))) const quorv::rdp::RdpDriverModule*
quorv_rdp_driver_module() {
    return &kModule;
}
