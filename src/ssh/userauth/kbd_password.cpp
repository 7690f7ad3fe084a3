#include "ssh/userauth/kbd_password.hpp"

#include "core/wipe.hpp"

namespace quorv::ssh::userauth {

namespace asio = boost::asio;

bool prompt_mentions_password(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("password") != std::string::npos;
}

asio::awaitable<Reply> request_kbdint_password(client::SessionCore& core, std::string user,
                                               std::string password) {
    WipeOnExit wipe_password(password);
    bool answered = false;
    for (;;) {
        const int rc =
            co_await core.retry([&] { return ssh_userauth_kbdint(core.session(), user.c_str(), nullptr); },
                                SSH_AUTH_AGAIN, SSH_AUTH_ERROR);
        if (rc != SSH_AUTH_INFO) co_return reply_of(core, rc);
        const int count = core.call([&] { return ssh_userauth_kbdint_getnprompts(core.session()); });
        if (count == 1) {
            char echo = 0;
            const std::string text = core.call([&] {
                const char* t = ssh_userauth_kbdint_getprompt(core.session(), 0, &echo);
                return std::string(t ? t : "");
            });
            if (answered || echo != 0 || !prompt_mentions_password(text)) co_return Reply{};
            answered = true;
            core.call([&] { return ssh_userauth_kbdint_setanswer(core.session(), 0, password.c_str()); });
        } else if (count != 0) {
            co_return Reply{};
        }
    }
}

}  // namespace quorv::ssh::userauth
