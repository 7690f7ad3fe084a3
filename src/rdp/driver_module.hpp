// The remote-desktop driver's entry point as a table. The session's run over FreeRDP is built
// twice: into the static library the tests link, and into a module (libquorv_rdp_driver.so) that
// the program opens at the first remote-desktop connection, so FreeRDP is mapped only from then on.
// The module exports the table below under kRdpDriverModuleSymbol.
#pragma once

#include <memory>

#include "rdp/session.hpp"

namespace quorv::rdp {

struct RdpDriverModule {
    void (*run_session)(std::unique_ptr<DriverSession> session);
};

inline constexpr const char* kRdpDriverModuleFile = "libquorv_rdp_driver.so";
inline constexpr const char* kRdpDriverModuleSymbol = "quorv_rdp_driver_module";

}  // namespace quorv::rdp
