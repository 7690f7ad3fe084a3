// The OpenTofu configuration files of a project, generated from its record: providers.tf (the
// terraform block with required providers, backend and state encryption, then the provider
// blocks), variables.tf, resources.tf, data_sources.tf, locals.tf, modules.tf, one <name>.tfvars per
// environment, outputs.tf, in this order, each only when it has text. Secrets never become values:
// a catalogue field of kind "sensitive" is written as a reference to a sensitive input variable,
// whose value only the .tfvars files carry, and the state passphrase only ever arrives through the
// environment (TF_VAR_quorv_state_passphrase). The same project and catalogues always give the same
// bytes; nothing is written to disk here.
#pragma once

#include <boost/describe/class.hpp>

#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"
#include "tofu/catalog/catalog.hpp"
#include "tofu/hcl/values.hpp"
#include "tofu/project/project_record.hpp"

namespace quorv::tofu {

struct GeneratedFile {
    std::string filename;
    std::string content;
    bool operator==(const GeneratedFile&) const = default;
};
BOOST_DESCRIBE_STRUCT(GeneratedFile, (), (filename, content))

// Fails, before any text is made, with the sentence of `check_generation` when a name the files
// would hold unquoted (or as a file name) does not fit there, or an output has no value.
Result<std::vector<GeneratedFile>> generate_hcl(const TofuProject& project,
                                                std::span<const ProviderCatalogEntry> providers,
                                                std::span<const ResourceCatalogEntry> resources);

// The writers of the single files (empty text: the file is left out).
std::string write_providers_file(const TofuProject& project, std::span<const ProviderCatalogEntry> catalog,
                                 const Declared& declared);
std::string write_variable_blocks(const TofuProject& project, std::span<const ProviderCatalogEntry> providers,
                                  std::span<const ResourceCatalogEntry> resources);
std::string write_resources(std::span<const TofuResourceConfig> resources,
                            std::span<const ResourceCatalogEntry> catalog, const Declared& declared);
std::string write_data_sources(std::span<const TofuDataSource> sources, const Declared& declared);
std::string write_locals(std::span<const TofuLocal> locals);
std::string write_modules(std::span<const TofuModuleConfig> modules, const Declared& declared);
std::string write_tfvars(const TofuEnvironment& environment, const TofuProject& project,
                         std::span<const ProviderCatalogEntry> providers,
                         std::span<const ResourceCatalogEntry> resources);
std::string write_outputs(std::span<const TofuOutput> outputs);

}  // namespace quorv::tofu

namespace quorv::records {
template <>
struct record_traits<tofu::GeneratedFile> {
    static constexpr std::string_view name = "GeneratedFile";
};
}  // namespace quorv::records
