#include "rdp/drive_share.hpp"

#include "text/utf8.hpp"

namespace quorv::rdp {

std::string drive_name_for(const std::string& path) {
    std::string trimmed = path;
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
    const auto cut = trimmed.find_last_of("/\\");
    std::string last = cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
    if (!last.empty() && text::is_valid_utf8(last)) return last;
    return trimmed.empty() ? path : trimmed;
}

}  // namespace quorv::rdp
