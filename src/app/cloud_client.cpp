#include "app/cloud_client.hpp"

#include <fstream>
#include <sstream>
#include <string>

#include "logging/log.hpp"
#include "vault/sync/remote_database.hpp"

namespace quorv::app {

void install_cloud_client(state::AppState& state, const std::optional<std::filesystem::path>& test_ca) {
    vault::sync::RemoteOptions options;
    if (test_ca) {
        std::ifstream in(*test_ca, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (in.good() || in.eof()) {
            options.extra_roots_pem = text.str();
            QLOG_WARN("quorv_lib::vault::sync", "Cloud vaults also trust the test certificates of {}",
                      test_ca->string());
        } else {
            QLOG_ERROR("quorv_lib::vault::sync", "The test certificates {} cannot be read; left out",
                       test_ca->string());
        }
    }
    auto guard = state.vault_lock->try_lock();
    if (!guard) {
        QLOG_ERROR("quorv_lib::vault::sync",
                   "The vault store is busy at start-up; cloud vaults stay unreachable");
        return;
    }
    (*guard)->manager.set_remote_connector(vault::sync::remote_connector(std::move(options)));
}

}  // namespace quorv::app
