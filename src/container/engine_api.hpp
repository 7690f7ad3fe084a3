// The engine requests that read what an engine holds: the four lists (containers, images, volumes,
// networks) and the inspect text of one of them. Each sends one GET through the engine's HTTP/1.1
// client under its API prefix ("/v1.41"; empty for the engine's newest), with every id or name as
// one encoded path segment and every query value encoded, and fails on an error status with
// "Docker responded with status code {status}: {the engine's message}".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/result.hpp"
#include "net/http1_client.hpp"
#include "records/container_records.hpp"

namespace quorv::container {

// The largest answer read whole (a list of thousands of containers stays far below it).
inline constexpr std::size_t kEngineAnswerLimit = 64 * 1024 * 1024;

// True for the statuses an engine request succeeds on: 2xx, 304 (nothing to do) and 101.
bool engine_status_ok(unsigned status);
// "Docker responded with status code {status}: {message}", the message being the `message` of a
// JSON error body, else the body's text trimmed, else `reason`.
std::string engine_status_error(unsigned status, std::string_view reason, std::string_view body);

// A name or id that names no object of the engine because the engine reads its path as another one:
// empty, or with a part between slashes that is empty, "." or ".." (the engine answers such a path
// with a redirect, 301). Refused before anything is sent with "No such {kind}: {id}".
Status engine_object_ref(std::string_view kind, std::string_view id);

// GETs `target` (already encoded, without the prefix) and gives the answer's body on success.
boost::asio::awaitable<Result<std::string>> engine_get(const net::Http1Client& client, std::string prefix,
                                                       std::string target);

// GET /containers/json?all=true&size=false: every container, stopped ones too.
boost::asio::awaitable<Result<std::vector<records::ContainerInfo>>> list_containers(
    const net::Http1Client& client, std::string prefix);
// GET /images/json with all, shared-size, digests and manifests false: top-level images.
boost::asio::awaitable<Result<std::vector<records::ImageInfo>>> list_images(const net::Http1Client& client,
                                                                            std::string prefix);
// GET /volumes; the answer's Warnings are dropped.
boost::asio::awaitable<Result<std::vector<records::VolumeInfo>>> list_volumes(const net::Http1Client& client,
                                                                              std::string prefix);
// GET /networks.
boost::asio::awaitable<Result<std::vector<records::NetworkInfo>>> list_networks(
    const net::Http1Client& client, std::string prefix);

// The inspect target of `kind` ("container", "image", "volume", "network", matched exactly) for
// `id`; "Unknown kind {kind}" (kind invalid_argument) for any other kind.
Result<std::string> inspect_target(std::string_view kind, std::string_view id);
// The engine's description of one resource as indented JSON with every object's keys in byte
// order. An unknown kind fails before anything is sent.
boost::asio::awaitable<Result<std::string>> inspect_resource(const net::Http1Client& client,
                                                             std::string prefix, std::string kind,
                                                             std::string id);
// The inspect text of an answer's body (the step after the request).
Result<std::string> inspect_text(std::string_view answer);

}  // namespace quorv::container
