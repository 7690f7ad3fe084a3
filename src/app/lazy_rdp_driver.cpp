// The program's remote-desktop session run: opens the driver module (FreeRDP) at the first
// connection and runs the session there (see rdp/driver_module.hpp). Built into the program itself,
// ahead of the static libraries, so that their FreeRDP side never becomes part of the program;
// hidden, so that the module's own call binds to its real run and never back to this one.
#include "app/module_loader.hpp"
#include "logging/log.hpp"
#include "rdp/driver_module.hpp"

namespace quorv::rdp {

namespace {

const Result<const RdpDriverModule*>& driver_module() {
    // Loaded once for the life of the process; later calls see the same table or the same error.
    static const Result<const RdpDriverModule*> module =
        app::open_program_module<RdpDriverModule>(kRdpDriverModuleFile, kRdpDriverModuleSymbol);
    return module;
}

}  // namespace

[[gnu::visibility("hidden")]] void run_rdp_session_task(std::unique_ptr<DriverSession> session) {
    const auto& module = driver_module();
    if (!module) {
        QLOG_ERROR("quorv_lib::rdp", "{}", module.message());
        fail_rdp_session(std::move(session), SessionError{"connect", module.message(), 0});
        return;
    }
    (*module)->run_session(std::move(session));
}

}  // namespace quorv::rdp
