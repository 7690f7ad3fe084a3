// The texts of a project that the configuration holds unquoted or as file names: attribute names,
// provider local names, local and variable names and the secret variables named after them, the
// environment files, and the output expressions. Each check answers a sentence that names the
// text; the update commands check their section when it is set, and the generator checks the
// whole project before it writes anything (records from a shared vault were never checked).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "tofu/catalog/catalog.hpp"
#include "tofu/project/project_record.hpp"

namespace quorv::tofu {

// HCL's identifier rule, held to ASCII: a letter or "_", then letters, digits, "_" or "-".
bool is_hcl_identifier(std::string_view text);

// The local name of a provider: what follows the last "/" of its source (the whole source
// without one).
std::string provider_local_name(std::string_view source);

// `what` (for example "attribute name") held to the identifier rule.
Status check_hcl_name(std::string_view what, std::string_view name);

// A name that becomes a file name or a word of the tool's command line (environments and
// workspaces): not empty, no "/" or "\", no "..", no control character, not starting with "-".
// `what` is "environment" or "workspace".
Status check_file_word(std::string_view what, std::string_view name);

// The sections as the update commands receive them.
Status check_providers(std::span<const TofuProviderConfig> providers);
Status check_variables(std::span<const TofuVariable> variables);
Status check_environments(std::span<const TofuEnvironment> environments,
                          const std::optional<std::string>& active);
Status check_resources(std::span<const TofuResourceConfig> resources);
Status check_data_sources(std::span<const TofuDataSource> sources);
Status check_backend(const std::optional<TofuBackendConfig>& backend);
Status check_locals(std::span<const TofuLocal> locals);
Status check_modules(std::span<const TofuModuleConfig> modules);
Status check_outputs(std::span<const TofuOutput> outputs);

// Everything the generator writes unquoted or as a file name, for the whole project: the
// sections above and the secret variables named from catalogue fields.
Status check_generation(const TofuProject& project, std::span<const ProviderCatalogEntry> providers,
                        std::span<const ResourceCatalogEntry> resources);

}  // namespace quorv::tofu
