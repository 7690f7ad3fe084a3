// The design loaders join this build separately; until they do, a change is carried out and its
// reload answers that loading is not available (the change itself stays applied).
#include "ipc/db/design_reload.hpp"

namespace quorv::ipc::db_cmd {

boost::asio::awaitable<Result<db::TableDesign>> reload_table_design(db::SqlConn&, db::Engine,
                                                                    std::optional<std::string>, std::string) {
    co_return make_error(Errc::unavailable, std::string(kDesignLoadingUnavailable));
}

}  // namespace quorv::ipc::db_cmd
