// One running Quorv per user and never two on one data folder. A start takes an exclusive lock
// on a file in the data folder before anything else is read or written; the instance that holds
// it listens on a Unix socket in the data folder and, when the user's runtime folder is private
// (owned by the user, mode 0700), on one there too. A later start hands its arguments and working
// folder to the running instance and ends; a start that can neither lock the data folder nor hand
// over ends without running.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace quorv::shell {

inline constexpr const char* kInstanceLockName = "quorv.lock";
inline constexpr const char* kInstanceSocketName = "com.quorv.desktop-si.sock";

struct InstancePlaces {
    std::filesystem::path data_dir;
    // A private runtime folder, when there is one.
    std::optional<std::filesystem::path> runtime_dir;
};

// True for an existing folder owned by this user with mode 0700.
bool private_folder(const std::filesystem::path& dir);

// `data_dir`, and $XDG_RUNTIME_DIR when it is an absolute path to a private folder.
InstancePlaces single_instance_places(const std::filesystem::path& data_dir);

using SecondInstanceHandler = std::function<void(std::vector<std::string> args, std::string cwd)>;

struct SingleInstanceLimits {
    // How long a start waits for the holder of the data folder's lock to answer or to end.
    std::chrono::milliseconds wait{5000};
    // How long either side waits for the other during one hand-over.
    std::chrono::milliseconds exchange{5000};
};

class SingleInstance {
  public:
    struct HandedOver {};  // another instance runs and has received the arguments

    // Becomes the running instance, or hands `args` and `cwd` to the one that runs. An error
    // (with its sentence) when another instance holds the data folder and took no hand-over,
    // or when the data folder cannot be locked: this start must not run.
    static Result<std::variant<std::unique_ptr<SingleInstance>, HandedOver>> acquire(
        const InstancePlaces& places, const std::vector<std::string>& args, const std::string& cwd,
        SingleInstanceLimits limits = {});

    ~SingleInstance();  // NOLINT(bugprone-exception-escape): see single_instance.cpp
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The sockets this instance listens on (a socket that could not be opened is missing).
    std::vector<std::filesystem::path> socket_paths() const;
    // Why a socket could not be opened; empty when all were.
    const std::string& problem() const;

    // Accepts later starts on `executor`: only processes of this user, each served on its own
    // within the exchange limit; `on_second` runs there for each complete hand-over.
    void serve(boost::asio::any_io_executor executor, SecondInstanceHandler on_second);
    void stop();

  private:
    struct Impl;
    explicit SingleInstance(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorv::shell
