/*
 * Builds one list in three passes: the listing seeds it, probes fill in the well-known ports it
 * lacks, and a last pass settles MySQL against MariaDB. The order matters, because the last pass
 * also goes over entries the first two added.
 */
#include "db/detect/detect.hpp"

#include <algorithm>
#include <utility>

#include "db/detect/detect_output.hpp"

namespace quorv::db {

boost::asio::awaitable<std::vector<DetectedDatabase>> detect_databases(const RemoteRun* run,
                                                                       const PortProbe& probe) {
    std::vector<DetectedDatabase> list;
    if (run != nullptr) {
        auto listing = co_await (*run)(std::string(kDetectListingCommand));
        if (listing) list = parse_detect_output(*listing);
    }

    for (const auto& known : kKnownDbPorts) {
        const bool listed = std::any_of(list.begin(), list.end(),
                                        [&](const DetectedDatabase& d) { return d.port == known.port; });
        if (listed) continue;
        auto greeting = co_await probe("127.0.0.1", known.port);
        if (!greeting) continue;
        const Engine engine =
            known.engine == Engine::mysql ? mysql_flavor_from_greeting(*greeting) : known.engine;
        list.push_back({engine, "127.0.0.1", known.port, std::nullopt});
    }

    for (auto& entry : list) {
        if (entry.engine != Engine::mysql) continue;
        if (entry.label && entry.label->find("maria") != std::string::npos) continue;
        // A probe that finds nothing leaves the entry in the list as mysql.
        if (auto greeting = co_await probe(entry.host, entry.port))
            entry.engine = mysql_flavor_from_greeting(*greeting);
    }
    co_return list;
}

}  // namespace quorv::db
