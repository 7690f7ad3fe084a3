#include "pwmanager/errors.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "pwmanager/runner.hpp"
#include "text/lower_case.hpp"
#include "text/utf8.hpp"

namespace quorv::pwmanager {

namespace {

constexpr std::string_view kErrorMark = "Error:";

struct Row {
    std::vector<std::string_view> contains;  // any of them, ignoring case
    std::string_view message;
};

bool contains_any(const std::string& lowered, const std::vector<std::string_view>& patterns) {
    for (std::string_view p : patterns)
        if (lowered.find(text::lower_case(p)) != std::string::npos) return true;
    return false;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string prefixed(std::string_view message) {
    return fmt::format("{}: {}", kProviderName, message);
}

}  // namespace

std::string strip_terminal_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const text::CodePoint cp = text::code_point_at(text, pos);
        const std::string_view bytes = text.substr(pos, cp.length);
        pos += cp.length;
        if (cp.value == 0x1B) {
            if (pos >= text.size()) break;
            const text::CodePoint next = text::code_point_at(text, pos);
            pos += next.length;
            if (next.value != U'[') continue;
            while (pos < text.size()) {
                const text::CodePoint c = text::code_point_at(text, pos);
                pos += c.length;
                if (c.value >= 64 && c.value <= 126) break;
            }
            continue;
        }
        if (cp.value == U'\n') {
            out.push_back('\n');
            continue;
        }
        if (cp.value < 32 || (cp.value >= 127 && cp.value <= 159)) continue;
        out.append(bytes);
    }
    return out;
}

std::string shorten_detail(std::string_view text) {
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        if (chars == 300) return std::string(text.substr(0, pos)) + "\xE2\x80\xA6";
        pos += text::code_point_at(text, pos).length;
        ++chars;
    }
    return std::string(text);
}

CliErrorText passbolt_error_text(std::string_view stderr_bytes) {
    const std::string cleaned = strip_terminal_controls(text::decode_utf8_lossy(stderr_bytes));
    const std::vector<std::string_view> lines = split_lines(cleaned);

    std::string_view detail;
    bool marked = false;
    for (auto it = lines.rbegin(); it != lines.rend() && !marked; ++it) {
        const std::size_t at = it->find(kErrorMark);
        if (at == std::string_view::npos) continue;
        detail = text::trim_white_space(it->substr(at + kErrorMark.size()));
        marked = true;
    }
    if (!marked && !lines.empty()) detail = lines.back();

    std::string_view error_line;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->starts_with(kErrorMark)) {
            error_line = text::trim_white_space(it->substr(kErrorMark.size()));
            break;
        }
    }

    const std::string lowered = text::lower_case(cleaned);
    const auto failed = [](std::string_view message) { return CliErrorText{false, prefixed(message)}; };

    if (contains_any(lowered, {"serverAddress is not defined"}))
        return failed("no server address is configured. Set it in Settings → Password managers.");
    if (contains_any(lowered, {"userPrivateKey is not defined"}))
        return failed("no private key is configured. Add it in Settings → Password managers.");
    if (contains_any(lowered, {"reading Password"}))
        return failed(
            "no passphrase is configured (the CLI asked for one). Add it in Settings → Password managers.");
    if (error_line.starts_with("creating Client: get Private Key: unlock Key:"))
        return {true,
                prefixed("could not unlock the private key: wrong passphrase, or not a valid Passbolt key.")};
    if (error_line.starts_with("creating Client: get Private Key:"))
        return failed(
            "the private key could not be read: is it the armored key from Passbolt's recovery kit?");

    static const std::array<Row, 7> rows = {{
        {{"MFA callback is not defined", "reading TOTP", "MFA challenge"},
         "the server requires MFA. Choose TOTP in Settings → Password managers and store the TOTP secret."},
        {{"(code 401)", "authentication failed"},
         "authentication failed. Check the private key, passphrase and server address."},
        {{"(code 404)"}, "entry not found. It may have been deleted, or it is no longer shared with you."},
        {{"(code 403)"}, "access denied by the server."},
        {{"x509", "certificate"}, "the server's TLS certificate is not trusted."},
        {{"no such host", "connection refused", "dial tcp", "i/o timeout"},
         "no connection to the server could be made. Check the server address and the network."},
        {{"context deadline exceeded"}, "the server did not answer in time."},
    }};
    for (const Row& row : rows)
        if (contains_any(lowered, row.contains)) return failed(row.message);
    if (!detail.empty()) return failed(shorten_detail(detail));
    return failed("the CLI failed without saying why.");
}

}  // namespace quorv::pwmanager
