/*
 * Provides the two clipboards that need no desktop, and converts between paths and text/uri-list
 * text. The headless one refuses reads and drops writes; the in-memory one keeps the last thing
 * written, text or files, under a mutex. Callers reach either through the LocalClipboard
 * interface, by way of the two factory functions. The list functions hold no state and mirror each
 * other: what one escapes, the other decodes.
 */
#include <mutex>
#include <variant>

#include "logging/log.hpp"
#include "platform/local_clipboard.hpp"

namespace quorv::platform {

namespace {

constexpr std::string_view kLogTarget = "quorv_lib::platform::clipboard";

class HeadlessClipboard final : public LocalClipboard {
  public:
    Result<std::string> read_text() override { return none(); }
    // Dropping the text still counts as success, so only reads tell a caller that the clipboard is
    // missing. The log gets the size, not the text.
    Status write_text(std::string_view text) override {
        QLOG_DEBUG(kLogTarget, "No desktop clipboard: {} characters of text not copied", text.size());
        return ok_status();
    }
    Result<std::vector<std::filesystem::path>> read_files() override { return none(); }
    Status write_files(const std::vector<std::filesystem::path>& paths) override {
        QLOG_DEBUG(kLogTarget, "No desktop clipboard: {} file(s) not copied", paths.size());
        return ok_status();
    }

  private:
    static Error none() {
        return make_error(Errc::unavailable, "There is no desktop clipboard without a window.");
    }
};

class MemoryClipboard final : public LocalClipboard {
  public:
    // Returns a copy made under the lock, so a later write cannot change what the caller holds. An
    // untouched clipboard gives not_found, just like one that holds files.
    Result<std::string> read_text() override {
        std::lock_guard lock(mutex_);
        if (const auto* t = std::get_if<std::string>(&content_)) return *t;
        return make_error(Errc::not_found, "The clipboard holds no text.");
    }
    Status write_text(std::string_view text) override {
        std::lock_guard lock(mutex_);
        content_ = std::string(text);
        return ok_status();
    }
    Result<std::vector<std::filesystem::path>> read_files() override {
        std::lock_guard lock(mutex_);
        if (const auto* f = std::get_if<std::vector<std::filesystem::path>>(&content_)) return *f;
        return make_error(Errc::not_found, "The clipboard holds no files.");
    }
    Status write_files(const std::vector<std::filesystem::path>& paths) override {
        std::lock_guard lock(mutex_);
        content_ = paths;
        return ok_status();
    }

  private:
    std::mutex mutex_;
    // One slot for both kinds: writing files discards earlier text, and the other way round.
    // monostate means nothing was written yet.
    std::variant<std::monostate, std::string, std::vector<std::filesystem::path>> content_;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Status LocalClipboard::take_text_from_page(std::string) {
    return make_error(Errc::refused, "This clipboard is the desktop's own: the page gives it no text.");
}

std::shared_ptr<LocalClipboard> make_headless_clipboard() {
    return std::make_shared<HeadlessClipboard>();
}

std::shared_ptr<LocalClipboard> make_memory_clipboard() {
    return std::make_shared<MemoryClipboard>();
}

std::vector<std::filesystem::path> paths_from_uri_list(std::string_view list) {
    std::vector<std::filesystem::path> paths;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view line = list.substr(start, end - start);
        // Moves on before the skips below, or a skipped line would be read again for ever. After a
        // last line without a newline this is size + 1, which ends the loop too.
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        constexpr std::string_view kScheme = "file://";
        if (line.substr(0, kScheme.size()) != kScheme) continue;
        line.remove_prefix(kScheme.size());
        // "file://host/path": only the local host (empty or "localhost") is ours.
        const std::size_t slash = line.find('/');
        if (slash == std::string_view::npos) continue;
        const std::string_view host = line.substr(0, slash);
        if (!host.empty() && host != "localhost") continue;
        line.remove_prefix(slash);
        std::string path;
        bool broken = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '%') {
                // "%20" gives 2 * 16 + 0 = 32, a space. A line ending in "%2" lacks a digit, so
                // the whole line is dropped.
                const int hi = i + 2 < line.size() ? hex_value(line[i + 1]) : -1;
                const int lo = i + 2 < line.size() ? hex_value(line[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    broken = true;
                    break;
                }
                path += static_cast<char>(hi * 16 + lo);
                i += 2;
            } else {
                path += line[i];
            }
        }
        // A decoded "%00" would cut the path short wherever it is passed on as a C string.
        if (broken || path.find('\0') != std::string::npos) continue;
        paths.emplace_back(path);
    }
    return paths;
}

std::string uri_list_from_paths(const std::vector<std::filesystem::path>& paths) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const auto& p : paths) {
        out += "file://";
        // Unsigned, since a signed byte above 127 would give a negative index into kHex. The UTF-8
        // bytes C3 A9 become "%C3%A9".
        for (unsigned char c : p.string()) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
            if (plain) {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            }
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace quorv::platform
