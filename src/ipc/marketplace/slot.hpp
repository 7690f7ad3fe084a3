// The marketplace's state in the application state (`state.slot<MarketplaceSlot>()`): the
// marketplace (its default registry address and HTTP client; the built-in ones unless the program
// was started with others), and the ids being installed or removed right now, so that two
// commands never work on one plug-in's folders at once.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/result.hpp"
#include "plugin/marketplace.hpp"

namespace quorv::state {
class AppState;
}

namespace quorv::ipc::marketplace_cmd {

class MarketplaceSlot {
  public:
    // The marketplace with the built-in registry address (`state::kDefaultPluginRegistryUrl`).
    MarketplaceSlot();

    std::shared_ptr<const plugin::Marketplace> get() const;
    void replace(plugin::MarketplaceOptions options);

    // Holds an id while one install or removal works on its folders.
    class Claim {
      public:
        Claim(MarketplaceSlot* slot, std::string id) : slot_(slot), id_(std::move(id)) {}
        Claim(Claim&& other) noexcept
            : slot_(std::exchange(other.slot_, nullptr)), id_(std::move(other.id_)) {}
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        Claim& operator=(Claim&&) = delete;
        ~Claim();

      private:
        MarketplaceSlot* slot_;
        std::string id_;
    };
    // The claim of `id`, or "Plugin '<id>' is being installed or removed already".
    Result<Claim> claim(const std::string& id);

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const plugin::Marketplace> marketplace_;
    std::set<std::string> busy_;
};

}  // namespace quorv::ipc::marketplace_cmd
