/*
 * Decides whether a project's names and expressions can stand where the generated configuration
 * holds them bare or uses them as file names. An identifier rule, a file-word rule and a one-line
 * rule do the judging; the section checks apply them item by item and stop at the first failure,
 * which QUORV_CHECK hands back to the caller. check_generation runs the sections in turn, then
 * checks names that come about only when the catalogues are joined with the project. Nothing is
 * changed or kept between calls, so the order settles only which failure is reported.
 */
#include "tofu/hcl/names.hpp"

#include "text/rules.hpp"
#include "text/utf8.hpp"

namespace quorv::tofu {

namespace {

std::string shown_name(std::string_view text) {
    return "\"" + text::shown_in_message(text) + "\"";
}

// Looks at the keys only, not at the values; an empty map passes. The map is sorted, so with the
// two bad keys "b c" and "1a" the message names "1a", whatever order they were entered in.
Status check_keys(std::string_view owner, const ValueMap& values) {
    for (const auto& [key, value] : values)
        if (!is_hcl_identifier(key))
            return make_error(Errc::invalid_argument, "The attribute name " + shown_name(key) + " of " +
                                                          std::string(owner) +
                                                          " is not an HCL name: use a letter or \"_\" first, "
                                                          "then letters, digits, \"_\" or \"-\"");
    return ok_status();
}

// Linear search by `id`; with duplicate ids the first entry wins. The pointer refers into the
// caller's catalogue and lasts no longer than that does. Null means the id is unknown.
template <class Entry>
const Entry* catalog_entry(std::span<const Entry> catalog, std::string_view id) {
    for (const Entry& e : catalog)
        if (e.id == id) return &e;
    return nullptr;
}

}  // namespace

bool is_hcl_identifier(std::string_view text) {
    // front() below needs at least one character, so the empty text has to be turned away first.
    if (text.empty()) return false;
    // Plain ranges instead of std::isalpha keep the locale out of the answer: the bytes of a
    // non-ASCII UTF-8 character always fail.
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(text.front())) return false;
    // "a-1" passes here, while "-a" and "1a" have already failed on their first character.
    for (char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-') return false;
    return true;
}

std::string provider_local_name(std::string_view source) {
    // "registry/group/cloud" gives "cloud". A source that ends in "/" gives an empty name, since
    // substr may start at the very end; check_providers then refuses it.
    const std::size_t slash = source.rfind('/');
    return std::string(slash == std::string_view::npos ? source : source.substr(slash + 1));
}

Status check_hcl_name(std::string_view what, std::string_view name) {
    if (is_hcl_identifier(name)) return ok_status();
    return make_error(Errc::invalid_argument, "The " + std::string(what) + " " + shown_name(name) +
                                                  " is not an HCL name: use a letter or \"_\" first, then "
                                                  "letters, digits, \"_\" or \"-\"");
}

Status check_file_word(std::string_view what, std::string_view name) {
    // The empty test comes first because front() needs a character. ".." is looked for anywhere,
    // so "a..b" is refused as well. A leading "-" could be read as an option on a command line.
    const bool fits = !name.empty() && name.front() != '-' &&
                      name.find_first_of("/\\") == std::string_view::npos &&
                      name.find("..") == std::string_view::npos && !text::breaks_one_line(name);
    if (fits) return ok_status();
    return make_error(
        Errc::invalid_argument,
        "The " + std::string(what) + " name " + shown_name(name) +
            " cannot name a file: it may not be empty, start with \"-\", or hold \"/\", \"\\\", "
            "\"..\" or control characters");
}

Status check_providers(std::span<const TofuProviderConfig> providers) {
    for (const TofuProviderConfig& p : providers) {
        // The rule is applied to the derived name, not to the source: "group/1cloud" is refused
        // for "1cloud", whatever stands before the slash.
        const std::string local = provider_local_name(p.source);
        if (!is_hcl_identifier(local))
            return make_error(
                Errc::invalid_argument,
                "The provider source " + shown_name(p.source) + " gives the local name " + shown_name(local) +
                    ", which is not an HCL name: it ends in a letter or \"_\" followed by letters, "
                    "digits, \"_\" or \"-\"");
        // Reached only with a valid local name, so that name can go into the message as it is.
        QUORV_CHECK(check_keys("provider " + local, p.fields));
    }
    return ok_status();
}

Status check_variables(std::span<const TofuVariable> variables) {
    for (const TofuVariable& v : variables) QUORV_CHECK(check_hcl_name("variable name", v.name));
    return ok_status();
}

Status check_environments(std::span<const TofuEnvironment> environments,
                          const std::optional<std::string>& active) {
    for (const TofuEnvironment& e : environments) QUORV_CHECK(check_file_word("environment", e.name));
    if (active) QUORV_CHECK(check_file_word("environment", *active));
    return ok_status();
}

Status check_resources(std::span<const TofuResourceConfig> resources) {
    // Type and logical name only tell the reader which resource holds the key; the rule is applied
    // to the field keys alone.
    for (const TofuResourceConfig& r : resources)
        QUORV_CHECK(check_keys("resource " + r.resourceType + "." + r.logicalName, r.fields));
    return ok_status();
}

Status check_data_sources(std::span<const TofuDataSource> sources) {
    for (const TofuDataSource& d : sources)
        QUORV_CHECK(check_keys("data source " + d.dataType + "." + d.logicalName, d.fields));
    return ok_status();
}

Status check_backend(const std::optional<TofuBackendConfig>& backend) {
    if (backend) QUORV_CHECK(check_keys("the backend " + backend->backendType, backend->fields));
    return ok_status();
}

// An expression is written after "name = " on one line of its block: a line break in it could
// close the block and begin another one (a provisioner, a resource).
Status check_one_line_expression(std::string_view what, std::string_view name, std::string_view expression) {
    if (!text::breaks_one_line(expression)) return ok_status();
    return make_error(Errc::invalid_argument, "The " + std::string(what) + " " + shown_name(name) +
                                                  " holds a line break or a control character: an expression "
                                                  "stays on one line");
}

Status check_locals(std::span<const TofuLocal> locals) {
    for (const TofuLocal& l : locals) {
        // The name is settled before the expression. The expression is only kept to one line;
        // whether it is valid HCL is not judged here.
        QUORV_CHECK(check_hcl_name("local name", l.name));
        QUORV_CHECK(check_one_line_expression("local", l.name, l.expression));
    }
    return ok_status();
}

Status check_modules(std::span<const TofuModuleConfig> modules) {
    for (const TofuModuleConfig& m : modules) QUORV_CHECK(check_keys("module " + m.name, m.inputs));
    return ok_status();
}

Status check_outputs(std::span<const TofuOutput> outputs) {
    for (const TofuOutput& o : outputs) {
        // Trimming serves this test alone, so a value of nothing but spaces counts as missing. The
        // next check sees the untrimmed text, and a line break at its end is still refused.
        if (text::trim_white_space(o.value).empty())
            return make_error(Errc::invalid_argument,
                              "The output " + shown_name(o.name) + " has no value: give it an expression");
        QUORV_CHECK(check_one_line_expression("output", o.name, o.value));
    }
    return ok_status();
}

Status check_generation(const TofuProject& project, std::span<const ProviderCatalogEntry> providers,
                        std::span<const ResourceCatalogEntry> resources) {
    QUORV_CHECK(check_providers(project.providers));
    QUORV_CHECK(check_backend(project.backend));
    QUORV_CHECK(check_resources(project.resources));
    QUORV_CHECK(check_data_sources(project.dataSources));
    QUORV_CHECK(check_locals(project.locals));
    QUORV_CHECK(check_modules(project.modules));
    QUORV_CHECK(check_outputs(project.outputs));
    for (const TofuEnvironment& e : project.environments) QUORV_CHECK(check_file_word("environment", e.name));
    // The names written unquoted into the environment files and the secrets' references.
    if (!project.environments.empty()) QUORV_CHECK(check_variables(project.variables));
    // A sensitive field gets a variable named by joining three parts: "db_server", "main" and
    // "password" give "db_server_main_password". A logical name with a space, which
    // check_resources lets through, is caught here when its type has such a field. The joining has
    // to stay the same as in declared_names, or references to these variables would no longer be
    // recognised.
    for (const TofuResourceConfig& r : project.resources) {
        const ResourceCatalogEntry* entry = catalog_entry(resources, r.resourceType);
        // Without a catalogue entry nothing tells which fields are sensitive, so there is no name
        // to check.
        if (entry == nullptr) continue;
        for (const CatalogField& f : entry->fields)
            if (f.fieldType == FieldType::sensitive)
                QUORV_CHECK(check_hcl_name("secret variable name",
                                           r.resourceType + "_" + r.logicalName + "_" + f.name));
    }
    // check_providers has already accepted the local name, so a failure here comes from the
    // catalogue's field name. Sensitive fields are checked whether or not the project gives them a
    // value.
    for (const TofuProviderConfig& p : project.providers) {
        const ProviderCatalogEntry* entry = catalog_entry(providers, p.providerId);
        if (entry == nullptr) continue;
        for (const CatalogField& f : entry->fields)
            if (f.fieldType == FieldType::sensitive)
                QUORV_CHECK(
                    check_hcl_name("secret variable name", provider_local_name(p.source) + "_" + f.name));
    }
    return ok_status();
}

}  // namespace quorv::tofu
