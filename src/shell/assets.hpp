// The web front end compiled into the executable: a table of Brotli-compressed files keyed by
// path ("/index.html", "/_app/immutable/..."), the lookup with its single-page fallback, and
// the content types the server sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::shell {

struct AssetEntry {
    std::string_view path;  // leading "/", forward slashes
    std::string_view content_type;
    std::span<const std::uint8_t> compressed;  // Brotli
    std::size_t size;                          // uncompressed size in bytes
};

// The table built from the front-end output folder, sorted by path (generated at build time).
std::span<const AssetEntry> embedded_assets();

class AssetTable {
  public:
    // `entries` must be sorted by path and outlive the table.
    explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

    std::span<const AssetEntry> entries() const { return entries_; }
    // The entry whose key equals `path` exactly, or null.
    const AssetEntry* find(std::string_view path) const;
    // The uncompressed bytes of `path`; fails with "asset not found: <path>".
    Result<std::string> get(std::string_view path) const;
    // The entry that answers a request target: query and fragment dropped, then the path, the
    // path + ".html", the path + "/index.html", and finally "/index.html". Fails with
    // "asset not found: <path>" when none exists.
    Result<const AssetEntry*> resolve(std::string_view target) const;

  private:
    std::span<const AssetEntry> entries_;
};

// Decompresses one entry; fails when its bytes are not valid Brotli of the recorded size.
Result<std::string> decompress(const AssetEntry& entry);

// The standard content type for a file name's extension ("application/octet-stream" when unknown).
std::string_view content_type_for(std::string_view path);

// True when an Accept-Encoding header value admits "br".
bool accepts_brotli(std::string_view accept_encoding);

}  // namespace quorv::shell
