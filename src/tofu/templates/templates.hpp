// The five built-in project templates: ready-made providers, variables, resources and outputs.
// Built afresh at every call. Resources refer to each other and to variables through expressions
// on their logical names (var.ami_id, aws_vpc.main.id), which the generator writes unquoted; their
// ids ("tpl-vpc") are placeholders that applying a template replaces.
#pragma once

#include <boost/describe/class.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "records/traits.hpp"
#include "tofu/project/project_record.hpp"

namespace quorv::tofu {

struct TofuTemplate {
    std::string id;
    std::string name;
    std::string description;
    std::string category;
    std::vector<TofuProviderConfig> providers;
    std::vector<TofuVariable> variables;
    std::vector<TofuResourceConfig> resources;
    std::vector<TofuOutput> outputs;
};
BOOST_DESCRIBE_STRUCT(TofuTemplate, (),
                      (id, name, description, category, providers, variables, resources, outputs))

// What the template list sends the page: the four summary members.
struct TofuTemplateSummary {
    std::string id;
    std::string name;
    std::string description;
    std::string category;
};
BOOST_DESCRIBE_STRUCT(TofuTemplateSummary, (), (id, name, description, category))

// "aws_vpc_ec2", "docker_nginx", "aws_static_site", "k8s_app", "aws_rds", in this order.
std::vector<TofuTemplate> project_templates();

// The project with its providers, variables, resources and outputs replaced by the template's, each
// resource given a fresh random id; nothing else changes.
TofuProject apply_template(TofuProject project, const TofuTemplate& chosen);

}  // namespace quorv::tofu

namespace quorv::records {
template <>
struct record_traits<tofu::TofuTemplate> {
    static constexpr std::string_view name = "TofuTemplate";
};
template <>
struct record_traits<tofu::TofuTemplateSummary> {
    static constexpr std::string_view name = "TofuTemplateSummary";
};
}  // namespace quorv::records
