// The built-in catalogues of the OpenTofu forms: providers, resource types, data sources and state
// backends, each entry with its form fields (CatalogField, shared with the schema fields). All four
// are built from one table source (tables.cpp) afresh at every call; nothing is cached or shared.
// The field names are the vocabulary of the generated configuration: a changed name changes what
// projects produce.
#pragma once

#include <boost/describe/class.hpp>

#include <string>
#include <vector>

#include "records/traits.hpp"
#include "tofu/schema_fields.hpp"

namespace quorv::tofu {

struct ProviderCatalogEntry {
    std::string id;
    std::string name;
    std::string source;
    std::string description;
    std::string category;
    std::string icon;
    std::vector<CatalogField> fields;
    bool operator==(const ProviderCatalogEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(ProviderCatalogEntry, (), (id, name, source, description, category, icon, fields))

struct ResourceCatalogEntry {
    std::string id;
    std::string name;
    std::string resourceType;
    std::string providerId;
    std::string category;
    std::string description;
    std::vector<CatalogField> fields;
    bool operator==(const ResourceCatalogEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(ResourceCatalogEntry, (),
                      (id, name, resourceType, providerId, category, description, fields))

struct DataSourceCatalogEntry {
    std::string id;
    std::string name;
    std::string dataType;
    std::string providerId;
    std::string category;
    std::string description;
    std::vector<CatalogField> fields;
    bool operator==(const DataSourceCatalogEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(DataSourceCatalogEntry, (),
                      (id, name, dataType, providerId, category, description, fields))

struct BackendCatalogEntry {
    std::string id;
    std::string name;
    std::string description;
    std::vector<CatalogField> fields;
    bool operator==(const BackendCatalogEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(BackendCatalogEntry, (), (id, name, description, fields))

// The 15 providers, "aws" first and "random" last.
std::vector<ProviderCatalogEntry> provider_catalog();
// The 21 resource types, "aws_instance" first and "null_resource" last.
std::vector<ResourceCatalogEntry> resource_catalog();
// The 12 data sources, "aws_ami" first and "local_file" last.
std::vector<DataSourceCatalogEntry> data_source_catalog();
// The 7 state backends, "s3" first and "http" last.
std::vector<BackendCatalogEntry> backend_catalog();

}  // namespace quorv::tofu

namespace quorv::records {
template <>
struct record_traits<tofu::ProviderCatalogEntry> {
    static constexpr std::string_view name = "ProviderCatalogEntry";
};
template <>
struct record_traits<tofu::ResourceCatalogEntry> {
    static constexpr std::string_view name = "ResourceCatalogEntry";
};
template <>
struct record_traits<tofu::DataSourceCatalogEntry> {
    static constexpr std::string_view name = "DataSourceCatalogEntry";
};
template <>
struct record_traits<tofu::BackendCatalogEntry> {
    static constexpr std::string_view name = "BackendCatalogEntry";
};
}  // namespace quorv::records
