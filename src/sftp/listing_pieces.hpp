// A folder listing that reaches its reader in pieces: the output of the list command is parsed as
// it arrives, and the entries go on a piece at a time, so that what is held is one piece and one
// unfinished record, whatever the folder holds. The pieces come in the host's order (the reader
// sorts); the count of all entries comes at the end.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"
#include "sftp/listing.hpp"
#include "ssh/base/live.hpp"

namespace quorv::sftp {

// How many entries the folder held (`total`) and how many of them were passed on (`sent`): past
// kListingSentCeiling entries, or once the entries passed on reach kListingSentBytesCeiling, the
// rest are counted but not passed on.
struct ListingCount {
    std::uint64_t total = 0;
    std::uint64_t sent = 0;
};
BOOST_DESCRIBE_STRUCT(ListingCount, (), (total, sent))

inline constexpr std::size_t kListingPieceEntries = 1000;
// A piece goes on sooner when its entries weigh this much (see listing_entry_weight): a thousand
// entries with paths of kilobytes would be megabytes.
inline constexpr std::uint64_t kListingPieceWeight = 1024 * 1024;
inline constexpr std::uint64_t kListingSentCeiling = 300'000;
// The most the entries passed on may weigh, as listing_entry_weight() counts them: a folder of
// 300,000 short names stays below it, while entries whose path is a few KiB long (each carries
// its name and path twice, as text and as a number array) would weigh gigabytes.
inline constexpr std::uint64_t kListingSentBytesCeiling = 160ull * 1024 * 1024;
// The most output a listing reads from the host; past it the listing ends with a sentence (a folder
// of ten million entries is about 600 MB of find's records).
inline constexpr std::uint64_t kListingOutputCeiling = 1024ull * 1024 * 1024;
// The longest record or line taken (a name is at most 255 bytes on common file systems).
inline constexpr std::size_t kListingRecordLimit = 64 * 1024;
// The longest standard error kept for the failure's sentence.
inline constexpr std::size_t kListingErrorLimit = 64 * 1024;
// The whole listing, the reader's own waits included; the host may be silent for the browser's
// usual wait at most between two messages.
inline constexpr std::chrono::steady_clock::duration kListingPiecesTotal = std::chrono::minutes(5);

// About what one entry weighs on its way to the page as JSON: its texts, its byte arrays (up to
// four characters a byte) and the rest of the record.
std::uint64_t listing_entry_weight(const FileEntry& entry);

// Where the pieces go. `send` answers false when the reader has gone: the listing stops then.
class ListingPieceSink {
  public:
    virtual ~ListingPieceSink() = default;
    virtual boost::asio::awaitable<bool> send(std::vector<FileEntry> piece) = 0;
};

// Parses the list command's output (list_command) as it comes, in any cut.
class ListingReader {
  public:
    explicit ListingReader(std::string_view folder);
    // Takes the next bytes of the output; the entries they complete are appended to `out`. Fails
    // on an unknown form and on a record longer than kListingRecordLimit.
    Status feed(std::string_view bytes, std::vector<FileEntry>& out);
    // The end of the output: the `ls` form's last line without its line feed is taken; the find
    // form's record without its NUL is not. Fails when not even the form line came.
    Status finish(std::vector<FileEntry>& out);

  private:
    enum class Form { unknown, find, ls };
    Status take(std::vector<FileEntry>& out);

    std::string base_;
    Form form_ = Form::unknown;
    std::string pending_;
};

// Lists `folder` on the host of `handle` into `sink`. Fails as list_dir does; a reader that went
// away ends the listing with Parse ("The listing's reader went away").
boost::asio::awaitable<Result<ListingCount>> list_dir_pieces(std::shared_ptr<ssh::SharedConnection> handle,
                                                             std::string folder, ListingPieceSink& sink);

}  // namespace quorv::sftp

namespace quorv::records {
template <>
struct record_traits<sftp::ListingCount> {
    static constexpr std::string_view name = "ListingCount";
};
}  // namespace quorv::records
