// libFuzzer target: a list answer of the API server, as bytes, read as it arrives. The reader gives
// the same items and the same failure (for text that is not JSON, the same kind of failure) whether the bytes
// come at once, one by one or in a split chosen by the input; and it takes an answer exactly when a
// whole-document reading finds a list of objects, with the same items.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "k8s/list_reader.hpp"

using namespace quorv::k8s;
namespace json = boost::json;

namespace {

struct Outcome {
    std::vector<json::value> items;
    std::string fault;
    bool ok = false;
};

Outcome streamed(std::string_view bytes, std::size_t step) {
    Outcome out;
    ListReader reader(
        [&](const json::value& item) -> quorv::Status {
            if (!item.is_object()) __builtin_trap();
            out.items.push_back(item);
            return quorv::ok_status();
        },
        [&] { out.items.clear(); });
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        quorv::Status pushed = reader.push(bytes.substr(at, step));
        if (!pushed) {
            out.fault = pushed.message();
            if (reader.finish().message() != out.fault) __builtin_trap();
            return out;
        }
    }
    quorv::Status finished = reader.finish();
    out.ok = finished.ok();
    if (!finished) out.fault = finished.message();
    return out;
}

// The whole answer parsed at once: its items when it is a list of objects.
Outcome whole(std::string_view bytes) {
    Outcome out;
    boost::system::error_code ec;
    json::value answer = json::parse(bytes, ec);
    if (ec || !answer.is_object()) return out;
    const json::value* items = answer.as_object().if_contains("items");
    if (items == nullptr || items->is_null()) {
        out.ok = answer.as_object().contains("kind");
        return out;
    }
    if (!items->is_array()) return out;
    for (const json::value& item : items->as_array()) {
        if (!item.is_object()) return out;
        out.items.push_back(item);
    }
    out.ok = true;
    return out;
}

// Boost.JSON names some faults by where the input was split (a bad surrogate escape is "illegal
// leading surrogate" whole and "illegal trailing surrogate" byte by byte): of text that is not JSON
// only that much must agree.
bool same_fault(const std::string& a, const std::string& b) {
    static constexpr std::string_view kNotJson = "The answer is not JSON: ";
    return a == b || (a.starts_with(kNotJson) && b.starts_with(kNotJson));
}

bool same(const Outcome& a, const Outcome& b) {
    return a.ok == b.ok && same_fault(a.fault, b.fault) && a.items == b.items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Outcome at_once = streamed(bytes, bytes.size() + 1);
    if (!same(at_once, streamed(bytes, 1))) __builtin_trap();
    if (size > 0 && !same(at_once, streamed(bytes, 1 + data[0] % 16))) __builtin_trap();
    const Outcome reference = whole(bytes);
    if (at_once.ok != reference.ok) __builtin_trap();
    if (at_once.ok && at_once.items != reference.items) __builtin_trap();
    if (!at_once.ok && at_once.fault.empty()) __builtin_trap();
    return 0;
}
