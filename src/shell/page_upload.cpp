#include "shell/page_upload.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "crypto/encoding.hpp"
#include "dragout/staging.hpp"
#include "runtime/blocking.hpp"
#include "runtime/spawn.hpp"
#include "ssh/base/fd.hpp"

namespace quorv::shell {

namespace {

namespace fs = std::filesystem;

// The staging folder's own name for the copies of page uploads (the hash input's first part).
constexpr std::string_view kUploadOwner = "page upload";

const boost::json::string* text_of(const boost::json::object& args, std::string_view name) {
    const auto* v = args.if_contains(name);
    return v != nullptr && v->is_string() ? &v->get_string() : nullptr;
}

bool valid_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

// The local path of the copy named by the call's `id` and `name`, its folder made private.
Result<fs::path> copy_path(const boost::json::object& args) {
    const auto* id = text_of(args, "id");
    const auto* name = text_of(args, "name");
    if (id == nullptr || !valid_id(*id)) return make_error("The upload has no valid id.");
    if (name == nullptr || name->empty()) return make_error("The upload has no file name.");
    auto staging = dragout::open_staging_folder(dragout::user_temp_folder());
    if (!staging) return std::move(staging).error();
    return dragout::staged_file_path(*staging, kUploadOwner, std::string_view(*id), std::string_view(*name));
}

Status write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return make_error(std::string("The upload copy could not be written: ") + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// One piece added to the copy (or starting it); answers the copy's path as JSON text.
Result<std::string> append_piece(const boost::json::object& args) {
    auto path = copy_path(args);
    if (!path) return std::move(path).error();
    const auto* data = text_of(args, "data");
    if (data == nullptr || data->size() > kMaxUploadPieceChars)
        return make_error("The upload piece is missing or too large.");
    auto bytes = crypto::base64_decode(std::string_view(*data));
    if (!bytes) return make_error("The upload piece is not Base64 text.");
    const auto* first = args.if_contains("first");
    const bool fresh = first != nullptr && first->is_bool() && first->get_bool();
    const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (fresh ? O_CREAT | O_TRUNC : O_APPEND);
    ssh::UniqueFd fd(::open(path->c_str(), flags, 0600));
    if (!fd) return make_error(std::string("The upload copy could not be opened: ") + std::strerror(errno));
    if (auto written = write_all(fd.get(), *bytes); !written) return std::move(written).error();
    return boost::json::serialize(boost::json::string(path->native()));
}

// The copy and its folder removed; answers null.
Result<std::string> discard_copy(const boost::json::object& args) {
    auto path = copy_path(args);
    if (!path) return std::move(path).error();
    std::error_code ec;
    fs::remove_all(path->parent_path(), ec);  // our own private folder; links inside are not followed
    return std::string("null");
}

using Work = Result<std::string> (*)(const boost::json::object&);

boost::asio::awaitable<void> answer(boost::json::object args, Work work,
                                    std::shared_ptr<dispatch::CallResponder> responder) {
    auto done = co_await runtime::run_blocking([&] { return work(args); });
    if (done)
        responder->resolve_json(*done);
    else
        responder->reject(done.error());
}

// Decoding and writing a piece take the blocking pool, not the thread that carries the page's calls.
void serve(PluginCall& call, Work work) {
    auto responder = std::make_shared<dispatch::CallResponder>(std::move(call.responder));
    runtime::spawn_detached(call.shell->task_executor(), answer(std::move(call.args), work, responder),
                            [responder](std::exception_ptr) {
                                if (!responder->answered())
                                    responder->reject("The upload copy failed unexpectedly.");
                            });
}

}  // namespace

void install_page_upload_plugin(PluginRouter& router) {
    router.add("plugin:upload|append", [](PluginCall& call) { serve(call, append_piece); });
    router.add("plugin:upload|discard", [](PluginCall& call) { serve(call, discard_copy); });
}

}  // namespace quorv::shell
