#include "ssh/proxy/local_command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "runtime/blocking.hpp"
#include "ssh/base/fd.hpp"
#include "ssh/proxy/child_process.hpp"
#include "text/utf8.hpp"

namespace quorv::ssh::proxy {

namespace {

Error start_error(const char* what) {
    return make_error(Errc::io, std::string(what) + ": " + std::strerror(errno));
}

std::string decode_lossy(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> pending;
    std::string text = text::decode_utf8_chunk(pending, bytes);
    if (!pending.empty()) text += "\xEF\xBF\xBD";  // an incomplete character at the very end
    return text;
}

}  // namespace

Result<std::string> run_local_command_blocking(const std::string& command_line) {
    UniqueFd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null_in) return start_error("/dev/null");
    int out_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return start_error("pipe");
    UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return start_error("pipe");
    UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

    QUORV_TRY(pid_t pid,
              start_shell_command(command_line, ChildStdio{null_in.get(), out_write.get(), err_write.get()}));
    null_in.reset();
    out_write.reset();
    err_write.reset();

    std::vector<std::uint8_t> out, err;
    std::array<pollfd, 2> fds{pollfd{out_read.get(), POLLIN, 0}, pollfd{err_read.get(), POLLIN, 0}};
    std::array<std::vector<std::uint8_t>*, 2> sinks{&out, &err};
    int open_count = 2;
    std::array<std::uint8_t, 8192> buffer;
    while (open_count > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                sinks[i]->insert(sinks[i]->end(), buffer.begin(), buffer.begin() + n);
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    wait_for_child(pid);
    return decode_lossy(out) + decode_lossy(err);
}

boost::asio::awaitable<Result<std::string>> run_local_command(std::string command_line) {
    co_return co_await runtime::run_blocking(
        [&command_line] { return run_local_command_blocking(command_line); });
}

}  // namespace quorv::ssh::proxy
