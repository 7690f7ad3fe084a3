// The built-in catalogues and templates: their size and order, their JSON form, the rules their
// fields keep, and what applying a template does to a project.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "records/records.hpp"
#include "tofu/catalog/catalog.hpp"
#include "tofu/templates/templates.hpp"

namespace quorv::tofu {
namespace {

// With `only_type` false the `type` argument is ignored and all fields count, so the calls below
// that pass `FieldType::string` with false give totals, not numbers of string fields.
template <class Entry>
std::size_t field_count(const std::vector<Entry>& entries, FieldType type, bool only_type) {
    std::size_t n = 0;
    for (const Entry& e : entries)
        for (const CatalogField& f : e.fields) n += (!only_type || f.fieldType == type) ? 1 : 0;
    return n;
}

// What holds for every field of every catalogue: select fields, and only they, have options and a
// default among them; sensitive fields have no default; bool fields are never required.
template <class Entry>
void expect_field_rules(const std::vector<Entry>& entries) {
    for (const Entry& e : entries)
        for (const CatalogField& f : e.fields) {
            const std::string where = e.id + "." + f.name;
            EXPECT_TRUE(f.helpText.has_value()) << where;
            // The equality works both ways: a select field without options fails, and so does
            // another kind of field that has some.
            EXPECT_EQ(f.fieldType == FieldType::select, !f.options.empty()) << where;
            if (f.fieldType == FieldType::select) {
                // Stops this helper before the default is dereferenced below. It leaves only the
                // current call; the caller goes on with the next catalogue.
                ASSERT_TRUE(f.defaultValue.has_value()) << where;
                bool among = false;
                for (const CatalogOption& o : f.options) among = among || o.value == *f.defaultValue;
                EXPECT_TRUE(among) << where;
            }
            if (f.fieldType == FieldType::sensitive) {
                EXPECT_FALSE(f.defaultValue.has_value()) << where;
            }
            if (f.fieldType == FieldType::boolean) {
                EXPECT_FALSE(f.required) << where;
            }
        }
}

TEST(TofuCatalogues, SizesOrderAndTheKindsOfTheirFields) {
    const auto providers = provider_catalog();
    const auto resources = resource_catalog();
    const auto data = data_source_catalog();
    const auto backends = backend_catalog();
    // The sizes are asserted, not just expected, because `front()`, `back()` and the fixed index
    // further down need entries to be there.
    ASSERT_EQ(providers.size(), 15U);
    EXPECT_EQ(providers.front().id, "aws");
    EXPECT_EQ(providers.back().id, "random");
    EXPECT_EQ(field_count(providers, FieldType::string, false), 27U);
    EXPECT_EQ(field_count(providers, FieldType::sensitive, true), 14U);
    ASSERT_EQ(resources.size(), 21U);
    EXPECT_EQ(resources.front().id, "aws_instance");
    EXPECT_EQ(resources.back().id, "null_resource");
    EXPECT_EQ(field_count(resources, FieldType::string, false), 83U);
    EXPECT_EQ(field_count(resources, FieldType::sensitive, true), 2U);
    ASSERT_EQ(data.size(), 12U);
    EXPECT_EQ(data.front().id, "aws_ami");
    EXPECT_EQ(data.back().id, "local_file");
    EXPECT_EQ(field_count(data, FieldType::string, false), 17U);
    ASSERT_EQ(backends.size(), 7U);
    EXPECT_EQ(backends.front().id, "s3");
    EXPECT_EQ(backends.back().id, "http");
    EXPECT_EQ(field_count(backends, FieldType::string, false), 20U);
    EXPECT_EQ(field_count(backends, FieldType::sensitive, true), 1U);
    expect_field_rules(providers);
    expect_field_rules(resources);
    expect_field_rules(data);
    expect_field_rules(backends);
    for (const ResourceCatalogEntry& e : resources) EXPECT_EQ(e.id, e.resourceType);
    for (const DataSourceCatalogEntry& e : data) EXPECT_EQ(e.id, e.dataType);
    // The source must end in a slash and the id, as `hashicorp/null` does for `null`.
    for (const ProviderCatalogEntry& e : providers) EXPECT_TRUE(e.source.ends_with("/" + e.id)) << e.id;
    // A second call must give an equal catalogue, entry by entry and in the same order.
    EXPECT_EQ(provider_catalog(), providers);
    // Picked by position: a backend put in before index 5, or a field put first in that entry,
    // makes this read another text.
    const std::string conn = *backends[5].fields[0].helpText;
    EXPECT_EQ(conn.size(), 64U) << conn;
}

TEST(TofuCatalogues, JsonFormKeepsEveryKey) {
    const std::string aws = records::to_json(provider_catalog().front().fields.front());
    // The start and the end are checked apart, so the options between them can grow without
    // touching this test. The raw strings need the `j` delimiter because the JSON itself contains
    // a parenthesis followed by a quote, which would end a plain raw string.
    EXPECT_TRUE(aws.starts_with(
        R"j({"name":"region","label":"Region","fieldType":"select","required":true,)j"
        R"j("defaultValue":"us-east-1","options":[{"label":"US East (N. Virginia)","value":"us-east-1"},)j"))
        << aws;
    EXPECT_TRUE(aws.ends_with(R"j(],"helpText":"AWS region for resource deployment"})j")) << aws;
    // A missing default is written as `null` and an empty list as `[]`; the keys are not left out.
    EXPECT_EQ(records::to_json(resource_catalog().front().fields.front()),
              R"j({"name":"ami","label":"AMI ID","fieldType":"string","required":true,"defaultValue":null,)j"
              R"j("options":[],"helpText":"Amazon Machine Image ID (e.g. ami-0abcdef1234567890)"})j");
    const std::string null_entry = records::to_json(provider_catalog()[13]);
    EXPECT_EQ(
        null_entry,
        R"j({"id":"null","name":"Null","source":"hashicorp/null","description":)j"
        R"j("Null provider for testing and placeholder resources","category":"Utility","icon":"utility",)j"
        R"j("fields":[]})j");
    // The boolean kind is spelled `bool` in the JSON, and its missing default is `null`, not
    // `false`.
    EXPECT_EQ(
        records::to_json(data_source_catalog()[1].fields[1]),
        R"j({"name":"default","label":"Default VPC","fieldType":"bool","required":false,"defaultValue":null,)j"
        R"j("options":[],"helpText":"Whether to look up the default VPC"})j");
    // Searches the whole entry, so the field's position does not matter. The closing bracket in
    // the pattern pins HTTPS as the last option.
    EXPECT_EQ(records::to_json(backend_catalog()[4])
                      .find(R"j("options":[{"label":"HTTP","value":"http"},)j"
                            R"j({"label":"HTTPS","value":"https"}])j") != std::string::npos,
              true);
}

TEST(TofuTemplates, FiveTemplatesWhoseReferencesNameTheirOwnParts) {
    const auto templates = project_templates();
    std::vector<std::string> ids;
    for (const TofuTemplate& t : templates) ids.push_back(t.id);
    // The order matters too, since the checks below pick templates by index.
    EXPECT_EQ(ids, (std::vector<std::string>{"aws_vpc_ec2", "docker_nginx", "aws_static_site", "k8s_app",
                                             "aws_rds"}));
    for (const TofuTemplate& t : templates) {
        // Guards the `providers[0]` reads below; a template has exactly one provider, and its
        // resources must all name it.
        ASSERT_EQ(t.providers.size(), 1U) << t.id;
        // Made anew for each template, so a reference in one cannot vouch for a variable of
        // another.
        std::set<std::string> used;
        for (const TofuResourceConfig& r : t.resources) {
            EXPECT_EQ(r.providerId, t.providers[0].providerId) << t.id;
            EXPECT_TRUE(r.id.starts_with("tpl-")) << r.id;
            // Only a string that begins with `var.` counts as a reference; dropping four
            // characters turns `var.db_password` into `db_password`. A reference in the middle of
            // a longer string is not collected.
            for (const auto& [key, value] : r.fields)
                if (value.is_string() && value.get_string().starts_with("var."))
                    used.insert(std::string(value.get_string().subview(4)));
        }
        // Each declared variable must be used by some resource field of its own template.
        for (const TofuVariable& v : t.variables) EXPECT_TRUE(used.contains(v.name)) << t.id << " " << v.name;
    }
    const TofuTemplate& rds = templates[4];
    // The sensitive variable carries no default, so no password is built into the template.
    EXPECT_EQ(records::to_json(rds.variables[1]),
              R"j({"name":"db_password","varType":"string","description":"Database master password",)j"
              R"j("defaultValue":null,"sensitive":true})j");
    // The flag is held as a JSON boolean, not as the string form of one.
    EXPECT_TRUE(rds.resources[2].fields.at("skip_final_snapshot").is_bool());
    EXPECT_TRUE(templates[1].providers[0].fields.empty());
}

TEST(TofuTemplates, ApplyingReplacesFourSectionsAndGivesFreshIds) {
    TofuProject project;
    project.id = "p";
    project.name = "n";
    project.createdAt = "2024-01-01T00:00:00Z";
    project.lastOpenedAt = "2024-01-02T00:00:00Z";
    // The project starts with contents of its own, so the test can tell replaced sections from
    // kept ones: `old` must vanish with the variables, while the local, the backend and the
    // encryption must survive.
    project.variables.push_back({"old", TofuVarType::string, "", std::nullopt, false});
    project.locals.push_back({"l", "1"});
    project.backend = TofuBackendConfig{"local", {}};
    project.encryption = TofuEncryptionConfig{true, "pw"};
    const TofuTemplate rds = project_templates()[4];
    const TofuProject first = apply_template(project, rds);
    // Applied again to the same unchanged project, to show that ids are made per application and
    // not per template.
    const TofuProject second = apply_template(project, rds);
    EXPECT_EQ(first.providers, rds.providers);
    EXPECT_EQ(first.variables, rds.variables);
    EXPECT_EQ(first.outputs, rds.outputs);
    // Asserted because the loop below indexes three resources. They are not compared whole with
    // the template's, since their ids differ by design; the loop compares their fields instead.
    ASSERT_EQ(first.resources.size(), 3U);
    EXPECT_EQ(first.locals, project.locals);
    EXPECT_EQ(first.backend, project.backend);
    EXPECT_EQ(first.encryption, project.encryption);
    EXPECT_EQ(first.lastOpenedAt, project.lastOpenedAt);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& id = first.resources[i].id;
        // The ids have the form of a version 4 UUID: 36 characters with hyphens, the version digit
        // at index 14, and at index 19 the variant digit, one of 8, 9, a or b.
        EXPECT_EQ(id.size(), 36U);
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        ids.insert(id);
        ids.insert(second.resources[i].id);
        EXPECT_EQ(first.resources[i].fields, rds.resources[i].fields);
    }
    // Two applications of three resources give six ids. The set drops duplicates, so an id
    // repeated within a project or between the two would leave fewer.
    EXPECT_EQ(ids.size(), 6U);
}

}  // namespace
}  // namespace quorv::tofu
