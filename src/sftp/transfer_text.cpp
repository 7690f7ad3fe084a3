#include "sftp/transfer_text.hpp"

#include <algorithm>

#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace quorv::sftp {

std::string trimmed(std::string_view text) {
    while (!text.empty() && text::ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && text::ascii_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool says_permission_denied(std::string_view text) {
    return text.find("Permission denied") != std::string_view::npos ||
           text.find("Operation not permitted") != std::string_view::npos;
}

std::string display_name(std::string_view path) {
    std::string_view rest = path;
    while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
    // "a/." names "a": trailing "." components are not names of their own.
    for (;;) {
        const auto cut = rest.find_last_of("/\\");
        const std::string_view last = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
        if (last == ".") {
            rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(0, cut);
            while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
            continue;
        }
        if (last.empty() || last == "..") {
            return text::decode_utf8_lossy(path);
        }
        return text::decode_utf8_lossy(last);
    }
}

}  // namespace quorv::sftp
