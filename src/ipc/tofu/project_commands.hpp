// The OpenTofu project commands: creating, listing, opening and deleting projects, replacing one
// section of a project, applying a template, the project directory's configuration files, the
// generated configuration, and the catalogues. Every command first checks the OpenTofu switch.
// Commands that read or change projects lock the store, then the vault, load the store and find the
// project by its exact id ("Project not found"); the file commands lock the store alone and use it as
// it is, without loading it.
#pragma once

#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <vector>

#include "ipc/tofu/frame.hpp"
#include "records/traits.hpp"
#include "tofu/catalog/catalog.hpp"
#include "tofu/hcl/generate.hpp"
#include "tofu/project/project_record.hpp"
#include "tofu/templates/templates.hpp"

namespace quorv::ipc::tofu_cmd {

// A record's members are listed a second time in the BOOST_DESCRIBE_STRUCT line after it. Code
// that works from the description sees only the listed names, so a new member has to be added in
// both places.
struct CreateProjectArgs {
    // Has to pass check_project_name before any file is written.
    std::string name;
    // The folder that receives the scaffold. It is stored with the project, and the tool and the
    // file commands later work there.
    std::string path;
    // Stored as given, without a check of its own.
    std::string description;
};
BOOST_DESCRIBE_STRUCT(CreateProjectArgs, (), (name, path, description))

struct ProjectIdArgs {
    // Compared exactly with the stored ids, which tofu_create_project makes as random UUIDs.
    std::string projectId;
};
BOOST_DESCRIBE_STRUCT(ProjectIdArgs, (), (projectId))

struct UpdateProvidersArgs {
    std::string projectId;
    // The complete new list, not an addition: sending one provider to a project that has three
    // leaves it with one.
    std::vector<tofu::TofuProviderConfig> providers;
};
BOOST_DESCRIBE_STRUCT(UpdateProvidersArgs, (), (projectId, providers))

struct UpdateVariablesArgs {
    std::string projectId;
    // Checked by check_variables before the project is looked up, so a bad list is reported even
    // when the project id is unknown.
    std::vector<tofu::TofuVariable> variables;
};
BOOST_DESCRIBE_STRUCT(UpdateVariablesArgs, (), (projectId, variables))

struct UpdateEnvironmentsArgs {
    std::string projectId;
    std::vector<tofu::TofuEnvironment> environments;
    // Checked against the list sent in the same call, not the stored one. Leaving it out clears
    // the project's active environment.
    std::optional<std::string> activeEnvironment;
};
BOOST_DESCRIBE_STRUCT(UpdateEnvironmentsArgs, (), (projectId, environments, activeEnvironment))

struct UpdateResourcesArgs {
    std::string projectId;
    // Also the source of the dependency graph, which is built from the stored resources, so a
    // change shows there after the save.
    std::vector<tofu::TofuResourceConfig> resources;
};
BOOST_DESCRIBE_STRUCT(UpdateResourcesArgs, (), (projectId, resources))

struct UpdateOutputsArgs {
    std::string projectId;
    // Replaces the declared outputs in the project record. The values of a run are a different
    // thing and come from tofu_get_output_values.
    std::vector<tofu::TofuOutput> outputs;
};
BOOST_DESCRIBE_STRUCT(UpdateOutputsArgs, (), (projectId, outputs))

struct UpdateBackendArgs {
    std::string projectId;
    // Leaving the backend out removes the stored one; it does not mean "keep as it is".
    std::optional<tofu::TofuBackendConfig> backend;
};
BOOST_DESCRIBE_STRUCT(UpdateBackendArgs, (), (projectId, backend))

struct UpdateEncryptionArgs {
    std::string projectId;
    // Works like the backend: an absent value removes what is stored.
    std::optional<tofu::TofuEncryptionConfig> encryption;
};
BOOST_DESCRIBE_STRUCT(UpdateEncryptionArgs, (), (projectId, encryption))

struct UpdateDataSourcesArgs {
    std::string projectId;
    // The whole section, replaced in one go after check_data_sources.
    std::vector<tofu::TofuDataSource> dataSources;
};
BOOST_DESCRIBE_STRUCT(UpdateDataSourcesArgs, (), (projectId, dataSources))

struct UpdateLocalsArgs {
    std::string projectId;
    // The whole list of locals; those not sent again are dropped.
    std::vector<tofu::TofuLocal> locals;
};
BOOST_DESCRIBE_STRUCT(UpdateLocalsArgs, (), (projectId, locals))

struct UpdateModulesArgs {
    std::string projectId;
    // The whole list of modules, checked before it replaces the stored one.
    std::vector<tofu::TofuModuleConfig> modules;
};
BOOST_DESCRIBE_STRUCT(UpdateModulesArgs, (), (projectId, modules))

struct ApplyTemplateArgs {
    std::string projectId;
    // Must equal the id of one of the built-in templates, as tofu_get_templates lists them;
    // otherwise the answer is a not-found error that names it.
    std::string templateId;
};
BOOST_DESCRIBE_STRUCT(ApplyTemplateArgs, (), (projectId, templateId))

struct ReadFileArgs {
    std::string projectId;
    // A name inside the project's folder. The folder comes from the stored project, so the page
    // never sends it here.
    std::string filename;
};
BOOST_DESCRIBE_STRUCT(ReadFileArgs, (), (projectId, filename))

struct WriteFileArgs {
    std::string projectId;
    std::string filename;
    // The complete text for the file, handed on unchanged by the command.
    std::string content;
};
BOOST_DESCRIBE_STRUCT(WriteFileArgs, (), (projectId, filename, content))

struct WriteGeneratedFilesArgs {
    std::string projectId;
    // The same element type as in GenerateHclResult, so generated files can be sent back as they
    // were received. All names are checked before the first file is written.
    std::vector<tofu::GeneratedFile> files;
};
BOOST_DESCRIBE_STRUCT(WriteGeneratedFilesArgs, (), (projectId, files))

struct GenerateHclResult {
    // The generated files with their names and contents, held in memory only; producing them
    // writes nothing to the project's folder.
    std::vector<tofu::GeneratedFile> files;
};
BOOST_DESCRIBE_STRUCT(GenerateHclResult, (), (files))

// Projects.
Task<tofu::TofuProject> tofu_create_project(state::AppState& state, CreateProjectArgs& args);
// Needs an open vault, because the store is loaded through it.
Task<std::vector<tofu::TofuProject>> tofu_list_projects(state::AppState& state);
// Answers the project through touch_tofu_project, so opening is more than a read and takes both
// locks.
Task<tofu::TofuProject> tofu_open_project(state::AppState& state, ProjectIdArgs& args);
Task<void> tofu_delete_project(state::AppState& state, ProjectIdArgs& args);

// Sections.
Task<tofu::TofuProject> tofu_update_providers(state::AppState& state, UpdateProvidersArgs& args);
// Like the other section commands, answers the whole project as saved, so the page need not ask
// for it again.
Task<tofu::TofuProject> tofu_update_variables(state::AppState& state, UpdateVariablesArgs& args);
// The one section command that replaces two members of the project in a single save.
Task<tofu::TofuProject> tofu_update_environments(state::AppState& state, UpdateEnvironmentsArgs& args);
Task<tofu::TofuProject> tofu_update_resources(state::AppState& state, UpdateResourcesArgs& args);
Task<tofu::TofuProject> tofu_update_outputs(state::AppState& state, UpdateOutputsArgs& args);
Task<tofu::TofuProject> tofu_update_backend(state::AppState& state, UpdateBackendArgs& args);
Task<tofu::TofuProject> tofu_update_encryption(state::AppState& state, UpdateEncryptionArgs& args);
Task<tofu::TofuProject> tofu_update_data_sources(state::AppState& state, UpdateDataSourcesArgs& args);
Task<tofu::TofuProject> tofu_update_locals(state::AppState& state, UpdateLocalsArgs& args);
Task<tofu::TofuProject> tofu_update_modules(state::AppState& state, UpdateModulesArgs& args);

// Templates.
Task<std::vector<tofu::TofuTemplateSummary>> tofu_get_templates(state::AppState& state);
// Changes the project in the same way as a section command: a copy is altered under both locks and
// then saved.
Task<tofu::TofuProject> tofu_apply_template(state::AppState& state, ApplyTemplateArgs& args);

// The project directory's files.
Task<std::vector<std::string>> tofu_list_files(state::AppState& state, ProjectIdArgs& args);
// Answers "Project not found" when the store has not been loaded or was emptied after the vault
// was locked, even for a project that exists in the vault.
Task<std::string> tofu_read_file(state::AppState& state, ReadFileArgs& args);
// Writes straight into the project's folder; the stored project record is not changed by it.
Task<void> tofu_write_file(state::AppState& state, WriteFileArgs& args);

// The generated configuration.
Task<GenerateHclResult> tofu_generate_hcl(state::AppState& state, ProjectIdArgs& args);
// Stops at the first file that cannot be written and keeps those already written, though a refused
// name stops it before any write.
Task<void> tofu_write_generated_files(state::AppState& state, WriteGeneratedFilesArgs& args);

// Catalogues.
Task<std::vector<tofu::ProviderCatalogEntry>> tofu_get_provider_catalog(state::AppState& state);
// The same catalogue that generation reads, and that tofu_get_schema_resource_fields falls back to
// when no fetched schema has the type.
Task<std::vector<tofu::ResourceCatalogEntry>> tofu_get_resource_catalog(state::AppState& state);
Task<std::vector<tofu::DataSourceCatalogEntry>> tofu_get_data_source_catalog(state::AppState& state);
Task<std::vector<tofu::BackendCatalogEntry>> tofu_get_backend_catalog(state::AppState& state);

}  // namespace quorv::ipc::tofu_cmd

namespace quorv::records {
// The traits give each record a name for use outside its C++ type. The argument records here put
// "Tofu" before the type's own name, so CreateProjectArgs becomes TofuCreateProjectArgs. A
// specialisation has to be declared before the first use that would instantiate the template for
// that type.
template <>
struct record_traits<ipc::tofu_cmd::CreateProjectArgs> {
    static constexpr std::string_view name = "TofuCreateProjectArgs";
};
// Several commands share this record, among them opening, deleting, listing files and generating,
// so its name stands for all of them.
template <>
struct record_traits<ipc::tofu_cmd::ProjectIdArgs> {
    static constexpr std::string_view name = "TofuProjectIdArgs";
};
template <>
struct record_traits<ipc::tofu_cmd::UpdateProvidersArgs> {
    static constexpr std::string_view name = "TofuUpdateProvidersArgs";
};
template <>
struct record_traits<ipc::tofu_cmd::UpdateVariablesArgs> {
    static constexpr std::string_view name = "TofuUpdateVariablesArgs";
};
template <>
struct record_traits<ipc::tofu_cmd::UpdateEnvironmentsArgs> {
    static constexpr std::string_view name = "TofuUpdateEnvironmentsArgs";
};
template <>
struct record_traits<ipc::tofu_cmd::UpdateResourcesArgs> {
    static constexpr std::string_view name = "TofuUpdateResourcesArgs";
};
template <>
struct record_traits<ipc::tofu_cmd::UpdateOutputsArgs> {
    static constexpr std::string_view name = "TofuUpdateOutputsArgs";
};
template <>
struct record_traits<ipc::tofu_cmd::UpdateBackendArgs> {
    static constexpr std::string_view name = "TofuUpdateBackendArgs";
};
template <>
struct record_traits<ipc::tofu_cmd::UpdateEncryptionArgs> {
    static constexpr std::string_view name = "TofuUpdateEncryptionArgs";
};
template <>
struct record_traits<ipc::tofu_cmd::UpdateDataSourcesArgs> {
    static constexpr std::string_view name = "TofuUpdateDataSourcesArgs";
};
template <>
struct record_traits<ipc::tofu_cmd::UpdateLocalsArgs> {
    static constexpr std::string_view name = "TofuUpdateLocalsArgs";
};
template <>
struct record_traits<ipc::tofu_cmd::UpdateModulesArgs> {
    static constexpr std::string_view name = "TofuUpdateModulesArgs";
};
template <>
struct record_traits<ipc::tofu_cmd::ApplyTemplateArgs> {
    static constexpr std::string_view name = "TofuApplyTemplateArgs";
};
template <>
struct record_traits<ipc::tofu_cmd::ReadFileArgs> {
    static constexpr std::string_view name = "TofuReadFileArgs";
};
template <>
struct record_traits<ipc::tofu_cmd::WriteFileArgs> {
    static constexpr std::string_view name = "TofuWriteFileArgs";
};
template <>
struct record_traits<ipc::tofu_cmd::WriteGeneratedFilesArgs> {
    static constexpr std::string_view name = "TofuWriteGeneratedFilesArgs";
};
// The one result record in this group, and the only name here without the "Tofu" prefix.
template <>
struct record_traits<ipc::tofu_cmd::GenerateHclResult> {
    static constexpr std::string_view name = "GenerateHclResult";
};
}  // namespace quorv::records
