/*
 * Applies the TCP options that let the kernel notice a dead peer, and words the two messages for
 * calls and statements that ran out of time.
 */
#include "db/conn/limits.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace quorv::db {
namespace {

bool set_int(int fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// "90 s", "60 min", "2 h": the largest unit that divides the time.
std::string duration_text(std::chrono::seconds limit) {
    // 7200 s gives "2 h", 5400 s gives "90 min" as it is no whole number of hours, and 90 s stays
    // "90 s".
    const auto s = limit.count();
    if (s >= 3600 && s % 3600 == 0) return std::to_string(s / 3600) + " h";
    if (s >= 60 && s % 60 == 0) return std::to_string(s / 60) + " min";
    return std::to_string(s) + " s";
}

}  // namespace

bool set_dead_peer_options(int fd) {
    bool ok = set_int(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    // The call stands before && ok, so a refused option does not keep the later ones from being
    // set.
    ok = set_int(fd, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(kKeepaliveIdle.count())) && ok;
    ok = set_int(fd, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(kKeepaliveInterval.count())) && ok;
    ok = set_int(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepaliveCount) && ok;
    // This option counts in milliseconds, unlike the keepalive times in seconds: 60 s is passed as
    // 60000.
    const auto unacked = std::chrono::duration_cast<std::chrono::milliseconds>(kUnackedLimit);
    ok = set_int(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(unacked.count())) && ok;
    return ok;
}

std::string call_limit_text(std::chrono::seconds limit) {
    return "The server did not answer within " + std::to_string(limit.count()) + " s.";
}

std::string statement_limit_text(std::chrono::seconds limit) {
    return "The statement ran longer than the statement time limit (" + duration_text(limit) +
           "); raise it in Settings → Databases to allow longer ones.";
}

}  // namespace quorv::db
