#include "ssh/keys/load_failure.hpp"

#include <cstdlib>
#include <string_view>

#include "ssh/keys/key_sniff.hpp"

namespace quorv::ssh::keys {
namespace {

constexpr std::string_view kPassphraseSentence =
    "This private key is passphrase-protected. Enter its passphrase to unlock";

std::string public_key_detail(const KeyFileInspection& inspection) {
    std::string detail;
    if (inspection.algo) detail = *inspection.algo;
    if (inspection.comment) detail += (detail.empty() ? "" : ", ") + *inspection.comment;
    return detail.empty() ? std::string{} : " (" + detail + ")";
}

}  // namespace

std::string describe_key_load_failure(const KeyLoadFailure& f) {
    const std::string& name = f.name;
    const std::string& error = f.error;
    if (!f.key_file_path) {
        if (f.passphrase_given) return "Could not open " + name + " \u2014 wrong passphrase? (" + error + ")";
        if (f.encrypted == Encrypted::yes)
            return std::string(kPassphraseSentence) + " " + name + " (" + error + ")";
        return "Could not read " + name +
               ": it is damaged or not a private key Quorv understands. Import it again from the original "
               "key "
               "file. (" +
               error + ")";
    }
    auto inspection = inspect_key_file(*f.key_file_path);
    switch (inspection.kind) {
        case KeyFileKind::private_key:
            if (f.passphrase_given)
                return "Could not load private key '" + name + "' \u2014 wrong passphrase? (" + error + ")";
            if (f.encrypted != Encrypted::no)
                return std::string(kPassphraseSentence) + " '" + name + "' (" + error + ")";
            return "Could not read the private key '" + name + "': the file is damaged. (" + error + ")";
        case KeyFileKind::public_key: {
            std::string hint;
            if (inspection.suggestion) {
                hint = " Use the matching private key instead: " + inspection.suggestion->path.string();
            } else if (!inspection.siblings.empty()) {
                hint = " Private keys in that folder: ";
                for (std::size_t i = 0; i < inspection.siblings.size(); ++i)
                    hint += (i ? ", " : "") + inspection.siblings[i].file_name;
            }
            return "'" + name + "' is an OpenSSH public key" + public_key_detail(inspection) +
                   ", not a private key." + hint;
        }
        case KeyFileKind::not_a_key:
            return "'" + name + "' is not a recognized private key file (" + error + ")";
        case KeyFileKind::not_found:
            break;
    }
    return "Key file not found: " + name;
}

std::string key_source_name(const std::optional<std::string>& key_file_path,
                            const std::filesystem::path& home) {
    if (!key_file_path) return "the imported key";
    std::string_view path = *key_file_path;
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const auto first = path.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    path = path.substr(first, path.find_last_not_of(kSpace) - first + 1);
    if (!home.empty() && path.front() == '~' && (path.size() == 1 || path[1] == '/' || path[1] == '\\'))
        return home.string() + std::string(path.substr(1));
    return std::string(path);
}

std::string key_source_name(const std::optional<std::string>& key_file_path) {
    const char* home = std::getenv("HOME");
    return key_source_name(key_file_path, home ? std::filesystem::path(home) : std::filesystem::path());
}

}  // namespace quorv::ssh::keys
