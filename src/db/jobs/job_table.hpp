// The running jobs of the database client by id, each with the flag that asks it to stop. The
// table lives in the registry of open databases and is used under that registry's lock; the flag
// itself is read by the job without any lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorv::db {

// Shared by the table and the job; false until a stop is asked for.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

class JobTable {
  public:
    // Puts a new, lowered flag under `id` (replacing an older entry of that id) and gives it.
    StopFlag add(const std::string& id);
    // Raises the flag of `id`; false when no such job runs (never issued, or ended).
    bool stop(std::string_view id);
    // Takes `id` out; nothing when it is not there.
    void remove(std::string_view id);
    [[nodiscard]] std::size_t size() const noexcept { return jobs_.size(); }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, StopFlag, Hash, std::equal_to<>> jobs_;
};

}  // namespace quorv::db
