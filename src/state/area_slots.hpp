// The areas' own state inside the shared state: one slot per type, made on first use and kept for
// the life of the state. An area keeps what it must hold between commands in a type of its own
// (in its folder), with its own lock inside, and reaches it with `state.slot<Type>()`; the shared
// state gets no new member per area. A slot type is default-constructible or constructible from
// the `AppState&` it lives in (to take the relay or the data directory it needs).
#pragma once

#include <memory>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

namespace quorv::state {

class AppState;

class AreaSlots {
  public:
    // The slot of type S, made now when it is the first use. Two threads that make it at once both
    // get the one that was stored first.
    template <class S>
    S& get(AppState& state) {
        const std::type_index key(typeid(S));
        {
            std::lock_guard lock(mutex_);
            if (auto found = slots_.find(key); found != slots_.end())
                return *static_cast<S*>(found->second.get());
        }
        // Made without the lock, so that a slot's constructor may take another slot.
        std::shared_ptr<void> made;
        if constexpr (std::is_constructible_v<S, AppState&>)
            made = std::make_shared<S>(state);
        else
            made = std::make_shared<S>();
        std::lock_guard lock(mutex_);
        auto stored = slots_.try_emplace(key, std::move(made)).first;
        return *static_cast<S*>(stored->second.get());
    }

  private:
    std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
};

}  // namespace quorv::state
