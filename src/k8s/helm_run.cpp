#include "k8s/helm_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <variant>

#include "crypto/random.hpp"
#include "process/capture.hpp"
#include "process/environment.hpp"
#include "ssh/base/shell_quote.hpp"
#include "text/utf8.hpp"

namespace quorv::k8s {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

Error system_error(int code) {
    return make_error(Errc::io, std::generic_category().message(code));
}

// The private kubeconfig file: removed when this goes, whatever happened.
class TempKubeconfig {
  public:
    static Result<TempKubeconfig> create(const fs::path& data_dir, const std::string& text) {
        const fs::path folder = data_dir / "tmp";
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return make_error(Errc::io, ec.message());
        // Only the user may look inside, whoever made it before.
        if (::chmod(folder.c_str(), 0700) != 0) return system_error(errno);
        TempKubeconfig file(folder / ("kubeconfig-" + crypto::random_uuid_v4()));
        const int fd = ::open(file.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int code = errno;
            file.path_.clear();  // not ours: nothing to remove
            return system_error(code);
        }
        std::size_t written = 0;
        int failure = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                failure = errno;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0 && failure == 0) failure = errno;
        if (failure != 0) return system_error(failure);
        return file;
    }

    TempKubeconfig(TempKubeconfig&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempKubeconfig& operator=(TempKubeconfig&&) = delete;
    TempKubeconfig(const TempKubeconfig&) = delete;
    TempKubeconfig& operator=(const TempKubeconfig&) = delete;
    ~TempKubeconfig() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    const fs::path& path() const { return path_; }

  private:
    explicit TempKubeconfig(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

}  // namespace

Result<std::vector<std::string>> helm_arguments(HelmAction action, const std::string& ns,
                                                const std::string& name, std::optional<std::int32_t> revision,
                                                const std::string& context) {
    // helm would read a word starting with "-" as one of its options (another kubeconfig or
    // context, --no-hooks): the release and its namespace are never options.
    if (name.empty() || name.front() == '-')
        return make_error(Errc::invalid_argument, "Not a Helm release name: " + name);
    if (ns.starts_with('-')) return make_error(Errc::invalid_argument, "Not a namespace: " + ns);
    std::vector<std::string> args;
    if (action == HelmAction::rollback) {
        if (!revision)
            return make_error(Errc::invalid_argument, "A rollback needs the revision to go back to");
        if (*revision <= 0) return make_error(Errc::invalid_argument, "Revisions start at 1");
        args = {"rollback", name, std::to_string(*revision), "--wait"};
    } else {
        args = {"uninstall", name, "--wait"};
    }
    args.insert(args.end(), {"--namespace", ns, "--kube-context", context});
    return args;
}

std::string helm_command_line(const std::vector<std::string>& arguments) {
    std::string line = "helm";
    for (const std::string& word : arguments) line += " " + ssh::shell_quote(word);
    return line;
}

std::string helm_remote_script(const std::string& command_line) {
    return "umask 077; f=$(mktemp) || exit 1; trap 'rm -f \"$f\"' EXIT; cat > \"$f\" && " + command_line +
           " --kubeconfig \"$f\"";
}

asio::awaitable<Result<container::HostOutput>> run_helm_here(fs::path data_dir,
                                                             std::vector<std::string> arguments,
                                                             std::string kubeconfig) {
    QUORV_CO_TRY(TempKubeconfig file, TempKubeconfig::create(data_dir, kubeconfig));
    arguments.insert(arguments.end(), {"--kubeconfig", file.path().string()});
    process::ChildSpec spec{"helm", std::move(arguments), process::current_environment()};
    process::CaptureResult run =
        co_await process::run_captured(std::move(spec), std::chrono::seconds(kHelmLimitSeconds));
    if (auto* failed = std::get_if<process::RunFailure>(&run)) {
        if (failed->timed_out)
            co_return make_error(Errc::timeout,
                                 "No answer within " + std::to_string(kHelmLimitSeconds) + " seconds");
        co_return make_error(Errc::unavailable, failed->message);
    }
    auto& done = std::get<process::Captured>(run);
    container::HostOutput output;
    output.stdout_text = text::decode_utf8_lossy(done.out);
    output.stderr_text = text::decode_utf8_lossy(done.err);
    output.exit_code = static_cast<std::uint32_t>(done.code);
    co_return output;
}

Result<std::string> helm_answer(const container::HostOutput& output) {
    if (output.exit_code && *output.exit_code == 0) return output.stdout_text + output.stderr_text;
    return make_error(Errc::refused, container::command_failure_text(output, "helm"));
}

}  // namespace quorv::k8s
