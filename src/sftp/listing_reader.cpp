// The listing command's output read as it comes (ListingReader, declared in listing_pieces.hpp):
// the pure part of a pieced listing, apart from the remote run that feeds it.
#include <string>
#include <utility>

#include "sftp/errors.hpp"
#include "sftp/listing.hpp"
#include "sftp/listing_pieces.hpp"

namespace quorv::sftp {

namespace {

std::string too_long_text() {
    return "The folder listing holds a record longer than " + std::to_string(kListingRecordLimit) + " bytes";
}

}  // namespace

// The base for the entries is worked out once from the folder and passed to the parser with each
// record.
ListingReader::ListingReader(std::string_view folder) : base_(listing_base(folder)) {}

Status ListingReader::feed(std::string_view bytes, std::vector<FileEntry>& out) {
    // A piece may end anywhere, even inside the form line or a file name. Bytes are joined to what
    // the last call left, so "fi" and then "nd\n" still read as "find".
    pending_.append(bytes);
    return take(out);
}

Status ListingReader::take(std::vector<FileEntry>& out) {
    std::string_view rest(pending_);
    if (form_ == Form::unknown) {
        const auto newline = rest.find('\n');
        if (newline == std::string_view::npos) {
            if (rest.size() > kListingRecordLimit) return parse_error(too_long_text());
            return ok_status();
        }
        const std::string_view form = rest.substr(0, newline);
        if (form == "find")
            form_ = Form::find;
        else if (form == "ls-epoch" || form == "ls")
            form_ = Form::ls;
        else
            return parse_error("The folder listing came back in an unknown form");
        rest.remove_prefix(newline + 1);
    }
    // Records of the find form end in a zero byte, so a newline inside a file name does not split
    // one.
    const char separator = form_ == Form::find ? '\0' : '\n';
    for (;;) {
        const auto end = rest.find(separator);
        if (end == std::string_view::npos) break;
        const std::string_view record = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        auto entry = form_ == Form::find ? find_record_entry(record, base_) : ls_line_entry(record, base_);
        // A record the parser gives no entry for is skipped and does not fail the listing.
        if (entry) out.push_back(std::move(*entry));
    }
    if (rest.size() > kListingRecordLimit) return parse_error(too_long_text());
    // The views above point into pending_, so it is cut only after the last record is parsed. With
    // 100 bytes held and 30 unread, the first 70 go.
    pending_.erase(0, pending_.size() - rest.size());
    return ok_status();
}

Status ListingReader::finish(std::vector<FileEntry>& out) {
    if (form_ == Form::unknown) return parse_error("The folder listing came back incomplete");
    // A last ls line may lack its newline and still counts; an unended find record is dropped.
    if (form_ == Form::ls && !pending_.empty()) {
        if (auto entry = ls_line_entry(pending_, base_)) out.push_back(std::move(*entry));
    }
    pending_.clear();
    return ok_status();
}

}  // namespace quorv::sftp
