// The list and inspect requests against a real engine: a labelled busybox container, the imported
// image, a volume and the engine's networks come back as rows of the same shape from both engines,
// and their inspect texts are the engine's answers sorted and indented.
#pragma once

#include <filesystem>
#include <string>

#include "engine_smoke.hpp"

namespace quorv::containers_test {

// `probe` makes and removes what is listed; the requests under test go through their own client on
// `socket_path`. `prefix` is the API version path ("/v1.41").
void check_lists_and_inspect(EngineProbe& probe, const std::filesystem::path& socket_path,
                             const std::string& prefix, const std::string& image);

}  // namespace quorv::containers_test
