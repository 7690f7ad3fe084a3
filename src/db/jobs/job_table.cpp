/*
 * Keeps one shared flag per id; stop() only raises it, and the entry stays until remove().
 */
#include "db/jobs/job_table.hpp"

namespace quorv::db {

StopFlag JobTable::add(const std::string& id) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // A replaced job keeps its old flag, but stop() no longer reaches it.
    jobs_.insert_or_assign(id, flag);
    return flag;
}

bool JobTable::stop(std::string_view id) {
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return false;
    it->second->store(true);
    return true;
}

void JobTable::remove(std::string_view id) {
    auto it = jobs_.find(id);
    if (it != jobs_.end()) jobs_.erase(it);
}

}  // namespace quorv::db
