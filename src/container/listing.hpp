// The engine's list answers turned into the rows the containers page shows: one row per element, in
// the engine's order. Pure functions of the answer's text. A member the engine leaves out (or
// sends as null) takes its empty value; a member of another JSON type than the engine's model
// fails the whole answer ("The engine's answer could not be read: ..."), and so does text that is
// not JSON.
#pragma once

#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/container_records.hpp"

namespace quorv::container {

// The state of a row that stands for a container the answer describes in a way this program cannot
// read; its status says what could not be read.
inline constexpr std::string_view kUnreadableState = "unreadable";

// GET /containers/json: an array of containers. An element that cannot be read is a row of state
// kUnreadableState with its id and name when those can be read, and "Not shown: {fault}".
Result<std::vector<records::ContainerInfo>> parse_container_list(std::string_view answer);
// GET /images/json: an array of images; "<none>:<none>" tags are left out.
Result<std::vector<records::ImageInfo>> parse_image_list(std::string_view answer);
// GET /volumes: an object whose `Volumes` array holds the volumes (absent or null: none).
Result<std::vector<records::VolumeInfo>> parse_volume_list(std::string_view answer);
// GET /networks: an array of networks.
Result<std::vector<records::NetworkInfo>> parse_network_list(std::string_view answer);

}  // namespace quorv::container
