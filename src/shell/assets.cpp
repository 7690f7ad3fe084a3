#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "shell/url_text.hpp"

namespace quorv::shell {

namespace {

Error not_found(std::string_view path) {
    return make_error("asset not found: " + std::string(path));
}

}  // namespace

const AssetEntry* AssetTable::find(std::string_view path) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                               [](const AssetEntry& e, std::string_view p) { return e.path < p; });
    if (it == entries_.end() || it->path != path) return nullptr;
    return &*it;
}

Result<std::string> AssetTable::get(std::string_view path) const {
    const AssetEntry* entry = find(path);
    if (entry == nullptr) return not_found(path);
    return decompress(*entry);
}

Result<const AssetEntry*> AssetTable::resolve(std::string_view target) const {
    auto cut = target.find_first_of("?#");
    std::string path = percent_decode(target.substr(0, cut));
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    const std::string key = "/" + path;
    for (const std::string& candidate :
         {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        if (const AssetEntry* entry = find(candidate)) return entry;
    }
    return not_found(path);
}

Result<std::string> decompress(const AssetEntry& entry) {
    std::string out(entry.size, '\0');
    std::size_t decoded = out.size();
    auto result = BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &decoded,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
        return make_error("The embedded file " + std::string(entry.path) + " is damaged.");
    }
    return out;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wav", "audio/wav"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".map", "application/json"},
    }};
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        auto ext = name.substr(dot);
        for (const auto& [known, type] : kTypes) {
            if (known == ext) return type;
        }
    }
    return "application/octet-stream";
}

bool accepts_brotli(std::string_view header) {
    while (!header.empty()) {
        auto comma = header.find(',');
        auto item = trim_blanks(header.substr(0, comma));
        header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
        auto semi = item.find(';');
        auto coding = trim_blanks(item.substr(0, semi));
        if (coding != "br") continue;
        if (semi == std::string_view::npos) return true;
        auto params = trim_blanks(item.substr(semi + 1));
        if (!params.starts_with("q=")) return true;
        auto q = params.substr(2);
        // q=0, q=0.0, q=0.00 ... refuse the coding.
        bool zero = !q.empty() && q.front() == '0' &&
                    std::all_of(q.begin() + 1, q.end(), [](char c) { return c == '.' || c == '0'; });
        return !zero;
    }
    return false;
}

}  // namespace quorv::shell
