// Reading "plugin.toml": the whole text in, a manifest or one sentence out (a syntax error names
// its line and column). Unknown keys are skipped, however deep their values.
#pragma once

#include <chrono>
#include <string_view>

#include "core/result.hpp"
#include "plugin/records.hpp"

namespace quorv::plugin {

inline constexpr std::string_view kManifestFileName = "plugin.toml";

Result<PluginManifest> read_manifest(std::string_view text);

// The time limit of one hook call: 5000 ms without `hook_timeout_ms`, at most 30000 ms.
std::chrono::milliseconds hook_time_limit(const PluginManifest& manifest);

}  // namespace quorv::plugin
