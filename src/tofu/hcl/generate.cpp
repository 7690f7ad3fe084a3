/*
 * Turns a project record into OpenTofu configuration text held in memory. generate_hcl checks the
 * project, collects the declared names once, then calls one writer per file and keeps the
 * non-empty results in a fixed order. The writers append lines to a string through small helpers,
 * and value_to_hcl renders field values, where an empty rendering means that the attribute is left
 * out. The name of a secret's input variable is put together separately where it is referenced,
 * declared and given a value, so a change to that pattern must be made in all three places.
 */
#include "tofu/hcl/generate.hpp"

#include <string_view>

#include "text/utf8.hpp"
#include "tofu/hcl/names.hpp"
#include "tofu/hcl/values.hpp"

namespace quorv::tofu {

namespace json = boost::json;

namespace {

// The one source of a provider's name for required_providers, the provider block and the prefix of
// its secret variables. These must agree, or OpenTofu would not connect the block with its source,
// nor the reference with its variable.
std::string local_name(std::string_view source) {
    return provider_local_name(source);
}

// A linear search in which the first entry with the id wins. The pointer leads into the caller's
// catalogue and is valid only as long as that storage; null means that the catalogue does not know
// the id.
template <class Entry>
const Entry* entry_for(std::span<const Entry> catalog, std::string_view id) {
    for (const Entry& e : catalog)
        if (e.id == id) return &e;
    return nullptr;
}

// A null list stands for a provider or resource type without a catalogue entry. The answer is then
// false, which matches write_variable_blocks: it declares no secret variables for such an entry
// either.
bool sensitive_field(const std::vector<CatalogField>* fields, std::string_view name) {
    if (fields == nullptr) return false;
    for (const CatalogField& f : *fields)
        if (f.name == name) return f.fieldType == FieldType::sensitive;
    return false;
}

void line(std::string& out, std::string_view text) {
    out += text;
    out += '\n';
}

// Writes the key unquoted and the value as it comes, so `rendered` must already be valid HCL.
void attribute(std::string& out, std::string_view indent, std::string_view key, const std::string& rendered) {
    out += indent;
    out += key;
    out += " = ";
    out += rendered;
    out += '\n';
}

// Every entry of `values` whose rendering is not empty, in key order.
void attributes(std::string& out, std::string_view indent, const ValueMap& values, const Declared& declared) {
    for (const auto& [key, value] : values) {
        const std::string rendered = value_to_hcl(value, declared);
        if (!rendered.empty()) attribute(out, indent, key, rendered);
    }
}

// A missing key and a value that renders to nothing both give the empty text, so callers need a
// single test to leave out a line or a block.
std::string rendered(const ValueMap& values, std::string_view key, const Declared& declared) {
    auto found = values.find(std::string(key));
    return found == values.end() ? std::string() : value_to_hcl(found->second, declared);
}

// Tells only that the key exists. Its rendering may still be empty, so a block opened on this test
// can lack the line for that key.
bool present(const ValueMap& values, std::string_view key) {
    return values.contains(std::string(key));
}

// `indent_key` carries the indent, the key and the equals sign together, such as "    internal =
// ", which lets each caller align the signs within its block.
void line_if(std::string& out, std::string_view indent_key, const ValueMap& values, std::string_view key,
             const Declared& declared) {
    const std::string r = rendered(values, key, declared);
    if (!r.empty()) {
        out += indent_key;
        out += r;
        out += '\n';
    }
}

// The labels tie these lines together: the method takes its keys from key_provider.pbkdf2.quorv,
// and state and plan both use method.aes_gcm.quorv, so a label can be renamed only along with its
// references. With `enforced = true` OpenTofu rejects a configuration that would leave state or
// plan unencrypted. The null entry is a placeholder that write_providers_file replaces, so any
// other reader of this array must expect it.
const char* const kEncryptionBlock[] = {
    "  encryption {",
    "    key_provider \"pbkdf2\" \"quorv\" {",
    nullptr,  // the passphrase line
    "    }",
    "    method \"aes_gcm\" \"quorv\" {",
    "      keys = key_provider.pbkdf2.quorv",
    "    }",
    "    state {",
    "      method   = method.aes_gcm.quorv",
    "      enforced = true",
    "    }",
    "    plan {",
    "      method   = method.aes_gcm.quorv",
    "      enforced = true",
    "    }",
    "  }",
};

// The keys that a resource type turns into nested blocks (never written as plain attributes).
std::vector<std::string_view> nested_keys(std::string_view type) {
    // This list and nested_blocks must be kept in step. A key that nested_blocks writes but that
    // is missing here would also appear as a plain attribute; a key listed here that nested_blocks
    // does not read would vanish from the output. The views point at string literals, so they
    // outlive the call.
    if (type == "null_resource") return {"triggers_always"};
    if (type == "docker_container") return {"ports_internal", "ports_external"};
    if (type == "kubernetes_service") return {"type", "port", "target_port", "selector_app"};
    if (type == "aws_security_group")
        return {"ingress_from_port", "ingress_to_port", "ingress_protocol", "ingress_cidr_blocks"};
    if (type == "kubernetes_namespace") return {"name"};
    if (type == "kubernetes_deployment")
        return {"replicas", "container_name", "container_image", "container_port"};
    if (type == "google_compute_instance") return {"boot_disk_image", "network"};
    return {};
}

std::string cidr_list(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t comma = text.find(',', start);
        // The parameter `text` does not hide the namespace here, since a name before :: is looked
        // up only among namespaces and types.
        const std::string_view piece = text::trim_white_space(
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        if (!first) out += ", ";
        out += hcl_literal(piece);
        if (comma == std::string_view::npos) break;
        // After a trailing comma `start` equals the length of the text, which substr still
        // accepts, so one more, empty piece follows. Empty pieces are kept, not dropped.
        start = comma + 1;
    }
    return out;
}

// Writes the fields that HCL expects in blocks or maps rather than as plain attributes of the
// resource. The resource must already be open in `out`, and the caller closes it. A type without a
// branch here adds nothing.
void nested_blocks(std::string& out, const TofuResourceConfig& r, const Declared& d) {
    const ValueMap& f = r.fields;
    const std::string_view type = r.resourceType;
    if (type == "null_resource") {
        // timestamp() differs at each run, so the changed trigger makes OpenTofu replace the
        // null_resource on every apply. Both the boolean true and the exact text "true" switch it
        // on; "True" or a number does not.
        auto found = f.find("triggers_always");
        if (found != f.end() && ((found->second.is_bool() && found->second.get_bool()) ||
                                 (found->second.is_string() && found->second.get_string() == "true"))) {
            line(out, "  triggers = {");
            line(out, "    always_run = timestamp()");
            line(out, "  }");
        }
    } else if (type == "docker_container") {
        if (present(f, "ports_internal") || present(f, "ports_external")) {
            line(out, "  ports {");
            line_if(out, "    internal = ", f, "ports_internal", d);
            line_if(out, "    external = ", f, "ports_external", d);
            line(out, "  }");
        }
    } else if (type == "kubernetes_service") {
        // The spec block is opened whatever fields are set, while the selector and port inside
        // depend on their own fields.
        line(out, "  spec {");
        line_if(out, "    type = ", f, "type", d);
        // Rendered before the block is opened, so that an empty value leaves out the whole
        // selector map and not just its line.
        const std::string selector = rendered(f, "selector_app", d);
        if (!selector.empty()) {
            line(out, "    selector = {");
            line(out, "      app = " + selector);
            line(out, "    }");
        }
        if (present(f, "port") || present(f, "target_port")) {
            line(out, "    port {");
            line_if(out, "      port        = ", f, "port", d);
            line_if(out, "      target_port = ", f, "target_port", d);
            line(out, "    }");
        }
        line(out, "  }");
    } else if (type == "aws_security_group") {
        // Either end of the port range opens the block. The protocol and the address blocks are
        // only additions to it and do not open it by themselves.
        if (present(f, "ingress_from_port") || present(f, "ingress_to_port")) {
            line(out, "  ingress {");
            line_if(out, "    from_port   = ", f, "ingress_from_port", d);
            line_if(out, "    to_port     = ", f, "ingress_to_port", d);
            line_if(out, "    protocol    = ", f, "ingress_protocol", d);
            // Taken as raw text instead of through value_to_hcl, because one field holds several
            // addresses that must become separate list elements. A value that is not text, or is
            // empty, gives no line.
            auto cidr = f.find("ingress_cidr_blocks");
            if (cidr != f.end() && cidr->second.is_string() && !cidr->second.get_string().empty())
                line(out, "    cidr_blocks = [" + cidr_list(cidr->second.get_string()) + "]");
            line(out, "  }");
        }
    } else if (type == "kubernetes_namespace") {
        const std::string name = rendered(f, "name", d);
        if (!name.empty()) {
            line(out, "  metadata {");
            line(out, "    name = " + name);
            line(out, "  }");
        }
    } else if (type == "kubernetes_deployment") {
        line(out, "  spec {");
        line_if(out, "    replicas = ", f, "replicas", d);
        line(out, "    template {");
        line(out, "      spec {");
        line(out, "        container {");
        line_if(out, "          name  = ", f, "container_name", d);
        line_if(out, "          image = ", f, "container_image", d);
        // The port sits in a block of its own inside the container, so it is rendered first and
        // the block appears only when there is a value to put in it.
        const std::string port = rendered(f, "container_port", d);
        if (!port.empty()) {
            line(out, "          port {");
            line(out, "            container_port = " + port);
            line(out, "          }");
        }
        line(out, "        }");
        line(out, "      }");
        line(out, "    }");
        line(out, "  }");
    } else if (type == "google_compute_instance") {
        const std::string image = rendered(f, "boot_disk_image", d);
        if (!image.empty()) {
            line(out, "  boot_disk {");
            line(out, "    initialize_params {");
            line(out, "      image = " + image);
            line(out, "    }");
            line(out, "  }");
        }
        const std::string network = rendered(f, "network", d);
        if (!network.empty()) {
            line(out, "  network_interface {");
            line(out, "    network = " + network);
            // An empty access_config is meaningful to the Google provider: it gives the instance
            // an ephemeral external address. Without this line the instance would have only its
            // internal one.
            line(out, "    access_config {}");
            line(out, "  }");
        }
    }
}

// Declares one secret as a sensitive string. The default is written even when `fallback` is empty,
// which makes the variable optional for OpenTofu: a run without a value for it does not stop to
// ask for one.
void secret_variable(std::string& out, const std::string& name, const std::string& description,
                     const std::string& fallback) {
    line(out, "variable " + hcl_literal(name) + " {");
    line(out, "  description = " + hcl_literal(description));
    line(out, "  type        = string");
    line(out, "  sensitive   = true");
    line(out, "  default     = \"" + hcl_escape(fallback) + "\"");
    line(out, "}");
    line(out, "");
}

// Lists and maps are typed with string elements only. A value outside the enumeration is treated
// as a string.
std::string_view type_text(TofuVarType type) {
    switch (type) {
        case TofuVarType::number:
            return "number";
        case TofuVarType::boolean:
            return "bool";
        case TofuVarType::list:
            return "list(string)";
        case TofuVarType::map:
            return "map(string)";
        case TofuVarType::string:
        default:
            return "string";
    }
}

// The .tfvars line of one secret: the environment's value first, then a non-empty text in `fields`.
void secret_value(std::string& out, const TofuEnvironment& environment, const std::string& variable,
                  const ValueMap& fields, const std::string& field) {
    // Here the presence of the entry decides, not its content: an empty text in the environment is
    // written too and keeps the project's own field from being used. Ordinary variables in
    // write_tfvars differ, as an empty entry is skipped there.
    if (auto held = environment.values.find(variable); held != environment.values.end()) {
        line(out, variable + " = " + hcl_literal(held->second));
        return;
    }
    // When neither place has a usable text no line is written, and the default from the variable's
    // declaration applies.
    auto own = fields.find(field);
    if (own != fields.end() && own->second.is_string() && !own->second.get_string().empty())
        line(out, variable + " = " + hcl_literal(own->second.get_string()));
}

}  // namespace

// Builds the terraform block first, then the passphrase variable, then one provider block per
// configured provider. With no provider, no backend and no encryption it returns empty text, so
// that no bare "terraform {}" is produced.
std::string write_providers_file(const TofuProject& project, std::span<const ProviderCatalogEntry> catalog,
                                 const Declared& declared) {
    const bool encrypted = project.encryption_active();
    if (project.providers.empty() && !project.backend && !encrypted) return {};
    std::string out;
    line(out, "terraform {");
    if (!project.providers.empty()) {
        line(out, "  required_providers {");
        // These entries carry only source and version; the settings of the same provider follow in
        // its own block below, joined to it by the local name. An empty version leaves out the
        // constraint.
        for (const TofuProviderConfig& p : project.providers) {
            line(out, "    " + local_name(p.source) + " = {");
            line(out, "      source  = " + hcl_literal(p.source));
            if (!p.version.empty()) line(out, "      version = " + hcl_literal(p.version));
            line(out, "    }");
        }
        line(out, "  }");
    }
    if (project.backend) {
        line(out, "  backend " + hcl_literal(project.backend->backendType) + " {");
        // A backend takes no references: its values are texts.
        attributes(out, "    ", project.backend->fields, Declared{});
        line(out, "  }");
    }
    // Each array entry is one line, and the null entry becomes the reference to the passphrase
    // variable, so the passphrase itself is not part of the text.
    if (encrypted)
        for (const char* text : kEncryptionBlock)
            line(out, text != nullptr ? std::string(text)
                                      : std::string("      passphrase = var.") + kPassphraseVariable);
    line(out, "}");
    // This variable has no default, unlike those of secret_variable, so OpenTofu must be given a
    // value from outside. It is declared here beside its use; a second declaration in variables.tf
    // would be a duplicate, which OpenTofu rejects.
    if (encrypted) {
        line(out, "");
        line(out, std::string("variable \"") + kPassphraseVariable + "\" {");
        line(out, "  type        = string");
        line(out, "  sensitive   = true");
        line(out,
             "  description = \"Passphrase for state and plan encryption. Set by Quorv; never write it "
             "here.\"");
        line(out, "}");
    }
    for (const TofuProviderConfig& p : project.providers) {
        const std::string name = local_name(p.source);
        const ProviderCatalogEntry* entry = entry_for(catalog, p.providerId);
        const std::vector<CatalogField>* fields = entry != nullptr ? &entry->fields : nullptr;
        line(out, "");
        line(out, "provider " + hcl_literal(name) + " {");
        for (const auto& [key, value] : p.fields) {
            // The stored value is not read in this branch, so the reference appears even if the
            // field is empty. With the local name "aws" and the key "secret_key" the line is "
            // secret_key = var.aws_secret_key", the name that write_variable_blocks declares and
            // write_tfvars fills.
            if (sensitive_field(fields, key)) {
                std::string reference = "  ";
                reference.append(key).append(" = var.").append(name).append("_").append(key);
                line(out, reference);
                continue;
            }
            const std::string r = value_to_hcl(value, declared);
            if (!r.empty()) attribute(out, "  ", key, r);
        }
        line(out, "}");
    }
    return out;
}

// Goes through the catalogue's sensitive fields rather than those set in the project, so a secret
// variable is declared even when the project leaves its field out. Entries unknown to the
// catalogue are skipped. The project's own variables come last.
std::string write_variable_blocks(const TofuProject& project, std::span<const ProviderCatalogEntry> providers,
                                  std::span<const ResourceCatalogEntry> resources) {
    std::string out;
    for (const TofuProviderConfig& p : project.providers) {
        const ProviderCatalogEntry* entry = entry_for(providers, p.providerId);
        if (entry == nullptr) continue;
        const std::string name = local_name(p.source);
        for (const CatalogField& f : entry->fields)
            if (f.fieldType == FieldType::sensitive)
                secret_variable(out, name + "_" + f.name,
                                f.label + " " + f.name + " for " + entry->name + " provider",
                                f.defaultValue.value_or(""));
    }
    for (const TofuResourceConfig& r : project.resources) {
        const ResourceCatalogEntry* entry = entry_for(resources, r.resourceType);
        if (entry == nullptr) continue;
        for (const CatalogField& f : entry->fields)
            if (f.fieldType == FieldType::sensitive)
                secret_variable(out, r.resourceType + "_" + r.logicalName + "_" + f.name,
                                f.label + " for " + entry->name + " " + r.logicalName, "");
    }
    for (const TofuVariable& v : project.variables) {
        line(out, "variable " + hcl_literal(v.name) + " {");
        if (!v.description.empty()) line(out, "  description = " + hcl_literal(v.description));
        line(out, "  type        = " + std::string(type_text(v.varType)));
        if (v.sensitive) line(out, "  sensitive   = true");
        // Without a default OpenTofu treats the variable as required, so an empty text here means
        // "must be supplied" and not "empty by default". The type steers the formatting, so that
        // the default fits the declared type.
        if (v.defaultValue && !v.defaultValue->empty())
            line(out, "  default     = " + format_variable_value(*v.defaultValue, v.varType));
        line(out, "}");
        line(out, "");
    }
    return out;
}

// Sorts each field into one of four ways: left for nested_blocks, turned into the tags map,
// written as a secret reference, or rendered as a plain attribute. The tests run in that order and
// the first that fits ends the handling of the field.
std::string write_resources(std::span<const TofuResourceConfig> resources,
                            std::span<const ResourceCatalogEntry> catalog, const Declared& declared) {
    std::string out;
    for (const TofuResourceConfig& r : resources) {
        const ResourceCatalogEntry* entry = entry_for(catalog, r.resourceType);
        const std::vector<CatalogField>* fields = entry != nullptr ? &entry->fields : nullptr;
        const std::vector<std::string_view> taken = nested_keys(r.resourceType);
        line(out, "resource " + hcl_literal(r.resourceType) + " " + hcl_literal(r.logicalName) + " {");
        for (const auto& [key, value] : r.fields) {
            bool nested = false;
            for (std::string_view k : taken) nested = nested || k == key;
            if (nested) continue;
            // A flat field that stands for the Name entry of the tags map. It is not an attribute
            // of the resource, so it must be caught before the general case.
            if (key == "tags_name") {
                const std::string name = value_to_hcl(value, declared);
                if (!name.empty()) {
                    line(out, "  tags = {");
                    line(out, "    Name = " + name);
                    line(out, "  }");
                }
                continue;
            }
            if (sensitive_field(fields, key)) {
                std::string reference = "  ";
                // Must give the same type, logical name and key sequence as write_variable_blocks
                // and write_tfvars; as for providers, the stored value is not read.
                reference.append(key).append(" = var.").append(r.resourceType).append("_");
                reference.append(r.logicalName).append("_").append(key);
                line(out, reference);
                continue;
            }
            const std::string rendered_value = value_to_hcl(value, declared);
            if (!rendered_value.empty()) attribute(out, "  ", key, rendered_value);
        }
        // Comes after the plain attributes and picks up the keys skipped in the loop, before the
        // closing brace.
        nested_blocks(out, r, declared);
        line(out, "}");
        line(out, "");
    }
    return out;
}

// Takes no catalogue, so each field goes through value_to_hcl and none is turned into a secret
// reference by its kind.
std::string write_data_sources(std::span<const TofuDataSource> sources, const Declared& declared) {
    std::string out;
    for (const TofuDataSource& d : sources) {
        line(out, "data " + hcl_literal(d.dataType) + " " + hcl_literal(d.logicalName) + " {");
        attributes(out, "  ", d.fields, declared);
        line(out, "}");
        line(out, "");
    }
    return out;
}

std::string write_locals(std::span<const TofuLocal> locals) {
    if (locals.empty()) return {};
    std::string out;
    line(out, "locals {");
    // The name and the expression are written as they stand, without quotes or escaping, because
    // the expression is HCL code: the name "region" with "var.region" gives "  region =
    // var.region". Quoting it would turn the reference into plain text.
    for (const TofuLocal& l : locals) line(out, "  " + l.name + " = " + l.expression);
    line(out, "}");
    return out;
}

std::string write_modules(std::span<const TofuModuleConfig> modules, const Declared& declared) {
    std::string out;
    for (const TofuModuleConfig& m : modules) {
        line(out, "module " + hcl_literal(m.name) + " {");
        line(out, "  source = " + hcl_literal(m.source));
        if (!m.version.empty()) line(out, "  version = " + hcl_literal(m.version));
        // The blank line only sets the inputs apart from source and version. Inputs are written as
        // plain arguments of the module block, and one that renders to nothing is left out.
        if (!m.inputs.empty()) line(out, "");
        attributes(out, "  ", m.inputs, declared);
        line(out, "}");
        line(out, "");
    }
    return out;
}

// Writes the values of one environment. It walks the same catalogue fields as
// write_variable_blocks and builds the same names, so each secret line here has a declaration to
// match in that writer's text.
std::string write_tfvars(const TofuEnvironment& environment, const TofuProject& project,
                         std::span<const ProviderCatalogEntry> providers,
                         std::span<const ResourceCatalogEntry> resources) {
    std::string out;
    for (const TofuProviderConfig& p : project.providers) {
        const ProviderCatalogEntry* entry = entry_for(providers, p.providerId);
        if (entry == nullptr) continue;
        const std::string name = local_name(p.source);
        for (const CatalogField& f : entry->fields)
            if (f.fieldType == FieldType::sensitive)
                secret_value(out, environment, name + "_" + f.name, p.fields, f.name);
    }
    for (const TofuResourceConfig& r : project.resources) {
        const ResourceCatalogEntry* entry = entry_for(resources, r.resourceType);
        if (entry == nullptr) continue;
        for (const CatalogField& f : entry->fields)
            if (f.fieldType == FieldType::sensitive)
                secret_value(out, environment, r.resourceType + "_" + r.logicalName + "_" + f.name, r.fields,
                             f.name);
    }
    for (const TofuVariable& v : project.variables) {
        auto held = environment.values.find(v.name);
        // An empty value is left out, so the default of the variable stays in force instead of
        // being overwritten by an empty one.
        if (held != environment.values.end() && !held->second.empty())
            line(out, v.name + " = " + format_variable_value(held->second, v.varType));
    }
    return out;
}

std::string write_outputs(std::span<const TofuOutput> outputs) {
    std::string out;
    for (const TofuOutput& o : outputs) {
        line(out, "output " + hcl_literal(o.name) + " {");
        // The value is an HCL expression and goes in unquoted, so that it can refer to resources
        // or modules.
        line(out, "  value = " + o.value);
        if (!o.description.empty()) line(out, "  description = " + hcl_literal(o.description));
        if (o.sensitive) line(out, "  sensitive   = true");
        line(out, "}");
        line(out, "");
    }
    return out;
}

Result<std::vector<GeneratedFile>> generate_hcl(const TofuProject& project,
                                                std::span<const ProviderCatalogEntry> providers,
                                                std::span<const ResourceCatalogEntry> resources) {
    // Runs before the writers because they place some names and expressions in the text without
    // quoting them, and would not notice one that does not fit.
    QUORV_CHECK(check_generation(project, providers, resources));
    // Collected once from the whole project and shared, so the writers that receive it render
    // values against the same set of names.
    const Declared declared = declared_names(project, providers, resources);
    std::vector<GeneratedFile> files;
    auto add = [&files](std::string name, std::string content) {
        // Drops empty content, so a writer can return nothing to leave its file out. An
        // environment without any value to write, for example, gets no .tfvars file.
        if (!content.empty()) files.push_back({std::move(name), std::move(content)});
    };
    if (!project.providers.empty() || project.backend || project.encryption_active()) {
        add("providers.tf", write_providers_file(project, providers, declared));
        add("variables.tf", write_variable_blocks(project, providers, resources));
    }
    if (!project.resources.empty())
        add("resources.tf", write_resources(project.resources, resources, declared));
    if (!project.dataSources.empty())
        add("data_sources.tf", write_data_sources(project.dataSources, declared));
    if (!project.locals.empty()) add("locals.tf", write_locals(project.locals));
    if (!project.modules.empty()) add("modules.tf", write_modules(project.modules, declared));
    // The environment's name becomes the file name: "prod" gives prod.tfvars. Files come out in
    // the order of the calls here, which callers that compare or show the list will see.
    for (const TofuEnvironment& e : project.environments)
        add(e.name + ".tfvars", write_tfvars(e, project, providers, resources));
    if (!project.outputs.empty()) add("outputs.tf", write_outputs(project.outputs));
    return files;
}

}  // namespace quorv::tofu
