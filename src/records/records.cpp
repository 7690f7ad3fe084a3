#include "records/records.hpp"

namespace quorv::records::detail {

Error text_error(const TextSource& s, bool with_position) {
    std::string message = s.reason();
    if (with_position) {
        message.append(" at line ")
            .append(std::to_string(s.error_line()))
            .append(" column ")
            .append(std::to_string(s.error_column()));
    }
    return make_error(std::move(message));
}

}  // namespace quorv::records::detail
