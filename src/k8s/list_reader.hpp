// A list answer of the API server read as it arrives: the bytes go in piece by piece, and each
// item of the list's `items` is handed over as its own decoded object as soon as it is complete,
// then dropped. Nothing of the answer is kept beside the item being read, so the memory of a list
// is that of its largest item and of what the caller makes of the items.
//
// The answer must be one JSON object. Its `items` (the last one when the member comes twice, as a
// whole-document reading keeps it) must be an array of objects; absent or null, it is an empty list
// when the answer has a `kind`. Failures, as sentences: "The answer is not JSON: …", "The answer is
// not a list", "The answer's items are not a list", "An item of the list is not an object", and
// "An item of the list is larger than N MiB" past `ListLimits::item_bytes`; a failure of the item
// callback ends the reading with that failure.
#pragma once

#include <boost/json/value.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "core/result.hpp"

namespace quorv::k8s {

// The largest item decoded (its text and about 16 bytes for each value in it).
inline constexpr std::size_t kMaxListItem = 8 * 1024 * 1024;

struct ListLimits {
    std::size_t item_bytes = kMaxListItem;
};

class ListReader {
  public:
    // `item` gets each complete item, in the answer's order; `restart` is called when a later
    // `items` member replaces the one read so far (whatever was made of its items is to be dropped).
    using ItemSink = std::function<Status(const boost::json::value& item)>;
    using Restart = std::function<void()>;

    ListReader(ItemSink item, Restart restart, ListLimits limits = {});
    ~ListReader();
    ListReader(const ListReader&) = delete;
    ListReader& operator=(const ListReader&) = delete;

    // The next bytes of the answer. After a failure every later call gives the same failure.
    Status push(std::string_view bytes);
    // The end of the answer: success when it was a whole list.
    Status finish();

    struct State;  // the reader's own

  private:
    std::unique_ptr<State> state_;
};

}  // namespace quorv::k8s
