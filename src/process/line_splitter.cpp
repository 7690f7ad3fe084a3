#include "process/line_splitter.hpp"

#include "text/utf8.hpp"

namespace quorv::process {

namespace {

// Where a piece of at most kMaxLineBytes ends in `line`: before the character that would cross the
// bound (a run of continuation bytes longer than a character's is cut at the bound itself).
std::size_t piece_end(std::string_view line) {
    std::size_t end = kMaxLineBytes;
    for (std::size_t back = 0; back < 4 && end > 0; ++back) {
        if ((static_cast<unsigned char>(line[end]) & 0xC0) != 0x80) return end;
        --end;
    }
    return kMaxLineBytes;
}

}  // namespace

void LineSplitter::emit(std::string_view line, bool ends) {
    if (ends && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (text::is_valid_utf8(line)) {
        sink_(line);
        return;
    }
    const std::string decoded = text::decode_utf8_lossy(line);
    sink_(decoded);
}

void LineSplitter::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            partial_.append(bytes);
            cut_long_line();
            return;
        }
        if (partial_.empty() && lf <= kMaxLineBytes) {
            emit(bytes.substr(0, lf));
        } else {
            partial_.append(bytes.substr(0, lf));
            cut_long_line();
            emit(partial_);
            partial_.clear();
        }
        bytes.remove_prefix(lf + 1);
    }
}

void LineSplitter::finish() {
    if (partial_.empty()) return;
    emit(partial_);
    partial_.clear();
}

void LineSplitter::cut_long_line() {
    // Pieces go on while more than the bound is held: the rest may still end the line.
    while (partial_.size() > kMaxLineBytes) {
        const std::size_t end = piece_end(partial_);
        emit(std::string_view(partial_).substr(0, end), false);
        partial_.erase(0, end);
    }
}

}  // namespace quorv::process
