/*
 * Builds the catalogue of starter projects and copies a chosen one into a project.
 * project_templates puts each template together from the small make_ helpers and returns a new
 * list on each call, so no state is shared between callers. apply_template then replaces the
 * project's providers, variables, outputs and resources with the template's and gives the
 * resources ids of their own.
 */
#include "tofu/templates/templates.hpp"

#include <initializer_list>
#include <utility>

#include "crypto/random.hpp"

namespace quorv::tofu {

namespace json = boost::json;

namespace {

// Each value keeps its JSON kind: true stays a boolean and "80" stays a string. If a key is given
// twice, the later entry wins.
ValueMap value_map(std::initializer_list<std::pair<const char*, json::value>> entries) {
    ValueMap out;
    for (const auto& [key, value] : entries) out.insert_or_assign(key, value);
    return out;
}

// Shared by the AWS templates, so a change of region or version constraint here reaches all of
// them.
TofuProviderConfig aws_provider() {
    return {"aws", "hashicorp/aws", ">= 5.0", value_map({{"region", "us-east-1"}})};
}

// A null fallback leaves defaultValue unset, so the variable has no default, as with bucket_name
// and db_password. An empty string would instead be set as a default. Numeric variables pass their
// default as text too, such as "8080".
TofuVariable make_variable(const char* name, TofuVarType type, const char* description, const char* fallback,
                           bool sensitive = false) {
    TofuVariable v{name, type, description, std::nullopt, sensitive};
    if (fallback != nullptr) v.defaultValue = fallback;
    return v;
}

// The id only tells resources apart, while type and name form the address that other values use:
// "aws_vpc" and "main" are reached as aws_vpc.main.
TofuResourceConfig make_resource(const char* id, const char* type, const char* name, const char* provider,
                                 ValueMap values) {
    return {id, type, name, provider, std::move(values)};
}

// The value is an expression kept as text, such as "aws_vpc.main.id", and it has to name a
// resource of the same template.
TofuOutput make_output(const char* name, const char* value, const char* description) {
    return {name, value, description, false};
}

// Short names that keep the variable lists below readable.
constexpr TofuVarType kText = TofuVarType::string;
constexpr TofuVarType kNumeric = TofuVarType::number;

}  // namespace

// References between the parts are plain strings that nothing here checks. "var.ami_id" needs a
// variable named ami_id, and "aws_subnet.public.id" needs an aws_subnet resource named public, so
// renaming either means changing each string that mentions it. The templates are returned in the
// order they are added.
std::vector<TofuTemplate> project_templates() {
    std::vector<TofuTemplate> out;
    out.push_back(
        {"aws_vpc_ec2",
         "AWS VPC with EC2",
         "A VPC with a public subnet and an EC2 instance. Great starting point for AWS.",
         "AWS",
         {aws_provider()},
         {make_variable("instance_type", kText, "EC2 instance type", "t3.micro"),
          make_variable("ami_id", kText, "AMI ID for the EC2 instance", "ami-0c02fb55956c7d316")},
         {make_resource("tpl-vpc", "aws_vpc", "main", "aws",
                        value_map({{"cidr_block", "10.0.0.0/16"}, {"tags_name", "main-vpc"}})),
          make_resource("tpl-subnet", "aws_subnet", "public", "aws",
                        value_map({{"vpc_id", "aws_vpc.main.id"},
                                   {"cidr_block", "10.0.1.0/24"},
                                   {"map_public_ip_on_launch", true},
                                   {"tags_name", "public-subnet"}})),
          make_resource("tpl-instance", "aws_instance", "web", "aws",
                        value_map({{"ami", "var.ami_id"},
                                   {"instance_type", "var.instance_type"},
                                   {"subnet_id", "aws_subnet.public.id"},
                                   {"tags_name", "web-server"}}))},
         {make_output("instance_public_ip", "aws_instance.web.public_ip", "Public IP of the EC2 instance"),
          make_output("vpc_id", "aws_vpc.main.id", "ID of the VPC")}});
    // The provider needs no settings here, hence the empty last member. Only the external port is
    // a variable; the internal one is fixed at 80, the port Nginx listens on by default.
    out.push_back({"docker_nginx",
                   "Docker Nginx",
                   "A Docker container running Nginx with configurable port mapping.",
                   "Docker",
                   {{"docker", "kreuzwerker/docker", ">= 3.0", {}}},
                   {make_variable("external_port", kNumeric, "External port to expose Nginx on", "8080")},
                   {make_resource("tpl-image", "docker_image", "nginx", "docker",
                                  value_map({{"name", "nginx:latest"}})),
                    make_resource("tpl-container", "docker_container", "web", "docker",
                                  value_map({{"name", "nginx-web"},
                                             {"image", "docker_image.nginx.image_id"},
                                             {"ports_internal", "80"},
                                             {"ports_external", "var.external_port"}}))},
                   {make_output("container_id", "docker_container.web.id", "ID of the Nginx container")}});
    // S3 bucket names must be unique across accounts, so bucket_name has no default that could
    // work for more than one user.
    out.push_back({"aws_static_site",
                   "AWS Static Website",
                   "An S3 bucket configured for static website hosting.",
                   "AWS",
                   {aws_provider()},
                   {make_variable("bucket_name", kText, "Name of the S3 bucket", nullptr)},
                   {make_resource("tpl-bucket", "aws_s3_bucket", "site", "aws",
                                  value_map({{"bucket", "var.bucket_name"}}))},
                   {make_output("bucket_arn", "aws_s3_bucket.site.arn", "ARN of the S3 bucket"),
                    make_output("bucket_domain", "aws_s3_bucket.site.bucket_regional_domain_name",
                                "Regional domain name of the bucket")}});
    // app_name feeds the namespace, the container name and the service's selector, so one variable
    // keeps them in step. The container port and the service's target_port are both 80 and have to
    // change together, or the service would send traffic to a port the container does not serve.
    out.push_back({"k8s_app",
                   "Kubernetes App",
                   "A Kubernetes namespace, deployment, and service for a containerized app.",
                   "Kubernetes",
                   {{"kubernetes", "hashicorp/kubernetes", ">= 2.0", {}}},
                   {make_variable("app_name", kText, "Name of the application", "myapp"),
                    make_variable("container_image", kText, "Container image to deploy", "nginx:latest"),
                    make_variable("replicas", kNumeric, "Number of replicas", "2")},
                   {make_resource("tpl-ns", "kubernetes_namespace", "app", "kubernetes",
                                  value_map({{"name", "var.app_name"}})),
                    make_resource("tpl-deploy", "kubernetes_deployment", "app", "kubernetes",
                                  value_map({{"container_name", "var.app_name"},
                                             {"container_image", "var.container_image"},
                                             {"container_port", "80"},
                                             {"replicas", "var.replicas"}})),
                    make_resource("tpl-svc", "kubernetes_service", "app", "kubernetes",
                                  value_map({{"type", "LoadBalancer"},
                                             {"port", "80"},
                                             {"target_port", "80"},
                                             {"selector_app", "var.app_name"}}))},
                   {make_output("namespace", "kubernetes_namespace.app.metadata[0].name",
                                "Name of the Kubernetes namespace")}});
    // db_password is the one variable marked sensitive, and it has no default, so no password is
    // written into the template. With skip_final_snapshot true the database can be destroyed
    // without naming a final snapshot, and its data then goes with it. The id tpl-vpc also appears
    // in the first template: these ids are distinct only within one template.
    out.push_back({"aws_rds",
                   "AWS RDS Database",
                   "A VPC with a subnet and an RDS database instance.",
                   "AWS",
                   {aws_provider()},
                   {make_variable("db_username", kText, "Database master username", "admin"),
                    make_variable("db_password", kText, "Database master password", nullptr, true)},
                   {make_resource("tpl-vpc", "aws_vpc", "db_vpc", "aws",
                                  value_map({{"cidr_block", "10.0.0.0/16"}, {"tags_name", "db-vpc"}})),
                    make_resource("tpl-subnet", "aws_subnet", "db_subnet", "aws",
                                  value_map({{"vpc_id", "aws_vpc.db_vpc.id"},
                                             {"cidr_block", "10.0.1.0/24"},
                                             {"tags_name", "db-subnet"}})),
                    make_resource("tpl-db", "aws_db_instance", "main", "aws",
                                  value_map({{"allocated_storage", "20"},
                                             {"engine", "mysql"},
                                             {"engine_version", "8.0"},
                                             {"instance_class", "db.t3.micro"},
                                             {"username", "var.db_username"},
                                             {"password", "var.db_password"},
                                             {"skip_final_snapshot", true}}))},
                   {make_output("db_endpoint", "aws_db_instance.main.endpoint",
                                "Connection endpoint of the RDS instance"),
                    make_output("db_arn", "aws_db_instance.main.arn", "ARN of the RDS instance")}});
    return out;
}

// The project is taken by value, so the caller's object changes only if the result is assigned
// back. The four lists are replaced and not merged, which discards what the project held in them;
// its other members stay as they were.
TofuProject apply_template(TofuProject project, const TofuTemplate& chosen) {
    project.providers = chosen.providers;
    project.variables = chosen.variables;
    project.outputs = chosen.outputs;
    project.resources = chosen.resources;
    // Fresh ids keep two projects made from the same template, or one that applies it twice, from
    // sharing ids such as tpl-vpc. References stay valid because they go by type and name, not by
    // id.
    for (TofuResourceConfig& r : project.resources) r.id = crypto::random_uuid_v4();
    return project;
}

}  // namespace quorv::tofu
