#include "ipc/marketplace/slot.hpp"

#include "state/app_state.hpp"

namespace quorv::ipc::marketplace_cmd {

MarketplaceSlot::MarketplaceSlot()
    : marketplace_(std::make_shared<plugin::Marketplace>(plugin::MarketplaceOptions{
          .default_url = state::kDefaultPluginRegistryUrl, .extra_ca_file = {}})) {}

std::shared_ptr<const plugin::Marketplace> MarketplaceSlot::get() const {
    std::lock_guard lock(mutex_);
    return marketplace_;
}

void MarketplaceSlot::replace(plugin::MarketplaceOptions options) {
    auto made = std::make_shared<plugin::Marketplace>(std::move(options));
    std::lock_guard lock(mutex_);
    marketplace_ = std::move(made);
}

MarketplaceSlot::Claim::~Claim() {
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex_);
    slot_->busy_.erase(id_);
}

Result<MarketplaceSlot::Claim> MarketplaceSlot::claim(const std::string& id) {
    std::lock_guard lock(mutex_);
    if (!busy_.insert(id).second)
        return make_error(Errc::refused, "Plugin '" + id + "' is being installed or removed already");
    return Claim(this, id);
}

}  // namespace quorv::ipc::marketplace_cmd
