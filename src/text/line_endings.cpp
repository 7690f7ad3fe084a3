/*
 * Copies the stretches between line feeds and writes "\r\n" in place of each one; what follows the
 * last line feed is appended unchanged.
 */
#include "text/line_endings.hpp"

namespace quorv::text {

std::string to_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t start = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
        out.append(text.substr(start, lf - start));
        out.append("\r\n");
        start = lf + 1;
    }
    out.append(text.substr(start));
    return out;
}

}  // namespace quorv::text
