// One running Quorv per user: the first start listens on a Unix socket; a later start hands its
// arguments and working folder to the first one and ends.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace quorv::shell {

// $XDG_RUNTIME_DIR/com.quorv.desktop-si.sock, else the same name in `fallback_dir`.
std::filesystem::path single_instance_socket_path(const std::filesystem::path& fallback_dir);

using SecondInstanceHandler = std::function<void(std::vector<std::string> args, std::string cwd)>;

class SingleInstance {
  public:
    struct HandedOver {};  // another instance runs and has received the arguments

    // Becomes the running instance, or hands `args` and `cwd` to the one that runs.
    static Result<std::variant<std::unique_ptr<SingleInstance>, HandedOver>> acquire(
        const std::filesystem::path& socket_path, const std::vector<std::string>& args,
        const std::string& cwd);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Accepts later starts on `executor`; `on_second` runs there for each one.
    void serve(boost::asio::any_io_executor executor, SecondInstanceHandler on_second);
    void stop();

  private:
    struct Impl;
    explicit SingleInstance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorv::shell
