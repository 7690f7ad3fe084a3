// The application's own store of accepted host identities, "known_hosts.json" in the folder
// `ssh` of the data directory: trust on first use. Each entry maps a store key ("{host}:{port}",
// "rdp:{host}:{port}" for remote desktop servers) to the fingerprint accepted for it.
//
// All operations here block (file reads and writes): call them on the blocking pool.
//
// Writers of one file exclude each other with a lock file beside it ("known_hosts.json.lock",
// flock, so other processes on the same data folder take part too) and, inside this process,
// with the store object's own mutex. Under the lock a writer reads the file afresh, adds its
// entry and replaces the file through a temporary file and a rename, keeping the file's mode, so
// two connections accepting different hosts at the same moment both keep their entry. A file
// that is there but cannot be read as a store is moved aside before the first new entry is
// written, never overwritten (an empty file or an empty object holds nothing and is written over).
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/traits.hpp"

namespace quorv::ssh::hostkeys {

// The file's content: {"entries": {store key: fingerprint}}.
struct HostIdentityStore {
    std::map<std::string, std::string> entries;

    bool operator==(const HostIdentityStore&) const = default;
};
BOOST_DESCRIBE_STRUCT(HostIdentityStore, (), (entries))

// The store's file: the data directory, then "ssh", then "known_hosts.json". Creates nothing.
std::filesystem::path known_hosts_json_path(const std::filesystem::path& data_dir);
// The same in this user's application data directory.
std::filesystem::path known_hosts_json_path();

// Reads the file's text; only white space may surround the object, and `entries` is required.
Result<HostIdentityStore> parse_host_identity_store(std::string_view text);
// The pretty form: two spaces per level, one member per line, a final line break.
std::string write_host_identity_store(const HostIdentityStore& store);

class HostIdentityFile {
  public:
    explicit HostIdentityFile(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& path() const noexcept { return file_; }

    // The whole store as it is on disk now; a missing, unreadable or malformed file holds nothing.
    HostIdentityStore read() const;
    // The fingerprint on record for `store_key`, as read() sees it.
    std::optional<std::string> lookup(std::string_view store_key) const;

    struct Recorded {
        // Where a file that could not be read as a store was moved before the new one was written.
        std::optional<std::filesystem::path> moved_aside;
    };
    // Sets the entry of `store_key` to `fingerprint` (adding it or replacing the one on record)
    // and writes the file; creates the folder and the file when missing (mode 0600), keeps the
    // mode of an existing file. Fails when the lock, the move aside or the write fails.
    Result<Recorded> record(std::string_view store_key, std::string_view fingerprint);

  private:
    std::filesystem::path file_;
    std::mutex write_mutex_;
};

}  // namespace quorv::ssh::hostkeys

namespace quorv::records {
template <>
struct record_traits<ssh::hostkeys::HostIdentityStore> {
    static constexpr std::string_view name = "HostIdentityStore";
};
}  // namespace quorv::records
