#include "shell/page_upload.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "crypto/encoding.hpp"
#include "dragout/staging.hpp"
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

void append(PluginCall& call) {
    auto path = copy_path(call.args);
    if (!path) {
        call.responder.reject(path.error());
        return;
    }
    const auto* data = text_of(call.args, "data");
    if (data == nullptr || data->size() > kMaxUploadPieceChars) {
        call.responder.reject("The upload piece is missing or too large.");
        return;
    }
    auto bytes = crypto::base64_decode(std::string_view(*data));
    if (!bytes) {
        call.responder.reject("The upload piece is not Base64 text.");
        return;
    }
    const auto* first = call.args.if_contains("first");
    const bool fresh = first != nullptr && first->is_bool() && first->get_bool();
    const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (fresh ? O_CREAT | O_TRUNC : O_APPEND);
    ssh::UniqueFd fd(::open(path->c_str(), flags, 0600));
    if (!fd) {
        call.responder.reject(std::string("The upload copy could not be opened: ") + std::strerror(errno));
        return;
    }
    if (auto written = write_all(fd.get(), *bytes); !written) {
        call.responder.reject(written.error());
        return;
    }
    call.responder.resolve_json(boost::json::serialize(boost::json::string(path->native())));
}

void discard(PluginCall& call) {
    auto path = copy_path(call.args);
    if (!path) {
        call.responder.reject(path.error());
        return;
    }
    std::error_code ec;
    fs::remove_all(path->parent_path(), ec);  // our own private folder; links inside are not followed
    call.responder.resolve_json("null");
}

}  // namespace

void install_page_upload_plugin(PluginRouter& router) {
    router.add("plugin:upload|append", append);
    router.add("plugin:upload|discard", discard);
}

}  // namespace quorv::shell
