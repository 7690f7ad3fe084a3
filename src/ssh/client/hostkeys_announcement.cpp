// What a server announces of its host keys after the key exchange (its "hostkeys-00@openssh.com"
// request), read apart from the session so the reader stands on its own.
#include "ssh/client/event_handler.hpp"

namespace quorv::ssh::client {

Result<std::vector<std::string>> parse_hostkeys_announcement(std::string_view data) {
    std::vector<std::string> keys;
    while (!data.empty()) {
        if (data.size() < 4)
            return make_error(Errc::invalid_argument, "hostkeys announcement: truncated length");
        auto b = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(data[i])); };
        std::size_t n = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
        data.remove_prefix(4);
        if (n > data.size())
            return make_error(Errc::invalid_argument, "hostkeys announcement: truncated key");
        if (n == 0) return make_error(Errc::invalid_argument, "hostkeys announcement: empty key");
        keys.emplace_back(data.substr(0, n));
        data.remove_prefix(n);
    }
    return keys;
}

Status HostKeyAnnouncements::on_announcement(std::string_view request_data) {
    if (!update_) return ok_status();
    auto keys = parse_hostkeys_announcement(request_data);
    if (!keys) return keys.error();
    return update_(std::move(*keys));
}

}  // namespace quorv::ssh::client
