#include "hardening/hardening.hpp"

#include <sys/prctl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "logging/log.hpp"

namespace quorv::hardening {

namespace {
constexpr const char* kTarget = "quorv_lib::hardening";
}

Status restrict_process_access() {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return make_error(std::string("prctl: ") + std::strerror(errno));
    return ok_status();
}

Status protect_process_memory() {
    auto result = restrict_process_access();
    if (result.ok()) {
        QLOG_INFO(kTarget, "Process memory protected from other programs");
    } else {
        QLOG_WARN(kTarget, "Process memory protection unavailable: {}", result.message());
    }
    return result;
}

}  // namespace quorv::hardening
