#include "ipc/container/log_rule_commands.hpp"

#include <utility>

#include "container/log_rules.hpp"
#include "devops/store.hpp"
#include "ipc/container/store_frame.hpp"

namespace quorv::ipc::container_cmd {

Task<std::vector<records::LogRule>> devops_log_rules(state::AppState& state, LogRulesArgs& args) {
    auto vault = co_await state.vault_lock->lock();
    auto cache = co_await devops_cache(state).lock();
    QUORV_CO_CHECK(co_await devops::list_devops_entries(*cache, vault->manager));
    co_return cache->log_rules(args.owner);
}

Task<void> devops_log_rules_save(state::AppState& state, LogRulesSaveArgs& args) {
    QUORV_CO_CHECK(container::check_log_rules(args.rules));
    const records::LogSources sources{std::move(args.owner), std::move(args.rules)};
    auto vault = co_await state.vault_lock->lock();
    auto cache = co_await devops_cache(state).lock();
    QUORV_CO_CHECK(co_await devops::list_devops_entries(*cache, vault->manager));
    co_return co_await devops::save_log_rules(*cache, vault->manager, sources);
}

}  // namespace quorv::ipc::container_cmd
