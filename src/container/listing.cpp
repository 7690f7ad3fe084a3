#include "container/listing.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace quorv::container {

namespace json = boost::json;

namespace {

constexpr std::string_view kUnreadable = "The engine's answer could not be read: ";

Error unreadable(std::string_view what) {
    std::string message(kUnreadable);
    message += what;
    return make_error(Errc::invalid_argument, std::move(message));
}

Error wrong_type(std::string_view field, std::string_view wanted) {
    std::string what = "`";
    what += field;
    what += "` is not ";
    what += wanted;
    return unreadable(what);
}

Result<json::value> parse_answer(std::string_view answer) {
    boost::system::error_code ec;
    json::value value = json::parse(answer, ec);
    if (ec) return unreadable(ec.message());
    return value;
}

// The member `key` of `object`, none when it is absent or null.
const json::value* member(const json::object& object, std::string_view key) {
    const auto* found = object.if_contains(key);
    if (found == nullptr || found->is_null()) return nullptr;
    return found;
}

Result<std::string> text_of(const json::object& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr) return std::string();
    if (!value->is_string()) return wrong_type(key, "a string");
    return std::string(value->get_string());
}

Result<std::optional<std::int64_t>> integer_of(const json::object& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr) return std::optional<std::int64_t>();
    if (value->is_int64()) return std::optional<std::int64_t>(value->get_int64());
    if (value->is_uint64() &&
        value->get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::optional<std::int64_t>(static_cast<std::int64_t>(value->get_uint64()));
    return wrong_type(key, "a whole number");
}

Result<std::int64_t> integer_or_zero(const json::object& object, std::string_view key) {
    QUORV_TRY(auto value, integer_of(object, key));
    return value.value_or(0);
}

Result<std::optional<std::uint16_t>> port_of(const json::object& object, std::string_view key) {
    QUORV_TRY(auto value, integer_of(object, key));
    if (!value) return std::optional<std::uint16_t>();
    if (*value < 0 || *value > 65535) return wrong_type(key, "a port number");
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value));
}

// The elements of `value` when it is an array of objects.
Result<const json::array*> objects_of(const json::value& value, std::string_view what) {
    if (!value.is_array()) return wrong_type(what, "a list");
    for (const auto& element : value.get_array())
        if (!element.is_object()) return wrong_type(what, "a list of objects");
    return &value.get_array();
}

// "IP:public->private/protocol", or "private/protocol" without a public port.
Result<std::string> port_text(const json::object& entry) {
    QUORV_TRY(auto ip, text_of(entry, "IP"));
    QUORV_TRY(auto public_port, port_of(entry, "PublicPort"));
    QUORV_TRY(auto private_port, port_of(entry, "PrivatePort"));
    std::string protocol = "tcp";
    if (member(entry, "Type") != nullptr) {
        QUORV_TRY(protocol, text_of(entry, "Type"));
    }
    const std::string inner = std::to_string(private_port.value_or(0)) + "/" + protocol;
    if (!public_port) return inner;
    return ip + ":" + std::to_string(*public_port) + "->" + inner;
}

Result<std::vector<std::string>> ports_of(const json::object& container) {
    std::vector<std::string> texts;
    const auto* ports = member(container, "Ports");
    if (ports == nullptr) return texts;
    QUORV_TRY(const auto* entries, objects_of(*ports, "Ports"));
    texts.reserve(entries->size());
    for (const auto& entry : *entries) {
        QUORV_TRY(auto text, port_text(entry.get_object()));
        texts.push_back(std::move(text));
    }
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

Result<std::string> first_name(const json::object& container) {
    const auto* names = member(container, "Names");
    if (names == nullptr) return std::string();
    if (!names->is_array()) return wrong_type("Names", "a list");
    const auto& list = names->get_array();
    if (list.empty()) return std::string();
    if (!list.front().is_string()) return wrong_type("Names", "a list of strings");
    const std::string_view name = list.front().get_string();
    return std::string(name.substr(std::min(name.find_first_not_of('/'), name.size())));
}

Result<std::optional<std::string>> label_of(const json::object& container, std::string_view label) {
    const auto* labels = member(container, "Labels");
    if (labels == nullptr) return std::optional<std::string>();
    if (!labels->is_object()) return wrong_type("Labels", "a map");
    const auto* value = member(labels->get_object(), label);
    if (value == nullptr) return std::optional<std::string>();
    if (!value->is_string()) return wrong_type(label, "a string");
    return std::optional<std::string>(std::string(value->get_string()));
}

Result<records::ContainerInfo> container_row(const json::object& container) {
    records::ContainerInfo row;
    QUORV_TRY(row.id, text_of(container, "Id"));
    QUORV_TRY(row.name, first_name(container));
    QUORV_TRY(row.image, text_of(container, "Image"));
    QUORV_TRY(row.state, text_of(container, "State"));
    QUORV_TRY(row.status, text_of(container, "Status"));
    QUORV_TRY(row.created, integer_or_zero(container, "Created"));
    QUORV_TRY(row.ports, ports_of(container));
    QUORV_TRY(row.project, label_of(container, "com.docker.compose.project"));
    QUORV_TRY(row.service, label_of(container, "com.docker.compose.service"));
    return row;
}

Result<std::vector<std::string>> tags_of(const json::object& image) {
    std::vector<std::string> tags;
    const auto* repo_tags = member(image, "RepoTags");
    if (repo_tags == nullptr) return tags;
    if (!repo_tags->is_array()) return wrong_type("RepoTags", "a list");
    for (const auto& tag : repo_tags->get_array()) {
        if (!tag.is_string()) return wrong_type("RepoTags", "a list of strings");
        if (tag.get_string() != "<none>:<none>") tags.emplace_back(tag.get_string());
    }
    return tags;
}

Result<records::ImageInfo> image_row(const json::object& image) {
    records::ImageInfo row;
    QUORV_TRY(row.id, text_of(image, "Id"));
    QUORV_TRY(row.tags, tags_of(image));
    QUORV_TRY(row.size, integer_or_zero(image, "Size"));
    QUORV_TRY(row.created, integer_or_zero(image, "Created"));
    QUORV_TRY(row.containers, integer_or_zero(image, "Containers"));
    return row;
}

Result<records::VolumeInfo> volume_row(const json::object& volume) {
    records::VolumeInfo row;
    QUORV_TRY(row.name, text_of(volume, "Name"));
    QUORV_TRY(row.driver, text_of(volume, "Driver"));
    QUORV_TRY(row.mountpoint, text_of(volume, "Mountpoint"));
    QUORV_TRY(row.created, text_of(volume, "CreatedAt"));
    return row;
}

Result<records::NetworkInfo> network_row(const json::object& network) {
    records::NetworkInfo row;
    QUORV_TRY(row.id, text_of(network, "Id"));
    QUORV_TRY(row.name, text_of(network, "Name"));
    QUORV_TRY(row.driver, text_of(network, "Driver"));
    QUORV_TRY(row.scope, text_of(network, "Scope"));
    return row;
}

// One row per element of `list` (an array of objects), through `convert`.
template <class Row, class Convert>
Result<std::vector<Row>> rows_of(const json::value& list, std::string_view what, Convert convert) {
    QUORV_TRY(const auto* elements, objects_of(list, what));
    std::vector<Row> rows;
    rows.reserve(elements->size());
    for (const auto& element : *elements) {
        QUORV_TRY(auto row, convert(element.get_object()));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

Result<std::vector<records::ContainerInfo>> parse_container_list(std::string_view answer) {
    QUORV_TRY(auto value, parse_answer(answer));
    if (!value.is_array()) return wrong_type("the container list", "a list");
    std::vector<records::ContainerInfo> rows;
    rows.reserve(value.get_array().size());
    for (const auto& element : value.get_array()) {
        Result<records::ContainerInfo> row = element.is_object() ? container_row(element.get_object())
                                                                 : wrong_type("a container", "an object");
        if (row) {
            rows.push_back(std::move(*row));
            continue;
        }
        // One element that cannot be read does not hide the others: it stands as a marked row,
        // with what can be read of it.
        records::ContainerInfo marked;
        if (element.is_object()) {
            if (auto id = text_of(element.get_object(), "Id")) marked.id = std::move(*id);
            if (auto name = first_name(element.get_object())) marked.name = std::move(*name);
        }
        marked.state = std::string(kUnreadableState);
        marked.status = "Not shown: " + row.message();
        rows.push_back(std::move(marked));
    }
    return rows;
}

Result<std::vector<records::ImageInfo>> parse_image_list(std::string_view answer) {
    QUORV_TRY(auto value, parse_answer(answer));
    return rows_of<records::ImageInfo>(value, "the image list", image_row);
}

Result<std::vector<records::VolumeInfo>> parse_volume_list(std::string_view answer) {
    QUORV_TRY(auto value, parse_answer(answer));
    if (!value.is_object()) return wrong_type("the volume answer", "an object");
    const auto* volumes = member(value.get_object(), "Volumes");
    if (volumes == nullptr) return std::vector<records::VolumeInfo>();
    return rows_of<records::VolumeInfo>(*volumes, "Volumes", volume_row);
}

Result<std::vector<records::NetworkInfo>> parse_network_list(std::string_view answer) {
    QUORV_TRY(auto value, parse_answer(answer));
    return rows_of<records::NetworkInfo>(value, "the network list", network_row);
}

}  // namespace quorv::container
