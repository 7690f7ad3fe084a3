// Helm's release records as it stores them in Secrets of type "helm.sh/release.v1": the "release"
// data value is Base64 (strict, canonical, padded) of a gzip stream (or of the JSON itself) of one
// release record, read with strict types (a text field that is not a string, a version that is not
// a 32-bit integer, an unknown shape: the record is unreadable). A record may also be an array of
// its fields in order. Inflating stops past 64 MiB. Pure, for the fuzz gate.
#pragma once

#include <boost/describe/class.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/traits.hpp"

namespace quorv::k8s {

inline constexpr std::size_t kMaxHelmInflated = 64 * 1024 * 1024;
inline constexpr std::string_view kHelmSecretType = "helm.sh/release.v1";

struct RawRelease {
    std::string name;
    std::string ns;
    std::int32_t version = 0;
    std::string status;
    std::string last_deployed;
    std::string description;
    std::string notes;
    std::string chart_name;
    std::string chart_version;
    std::string app_version;
    std::optional<boost::json::value> config;        // absent for null
    std::optional<boost::json::value> chart_values;  // absent for null
    std::string manifest;
};

// One row of the page's release lists.
struct HelmRelease {
    std::string name;
    std::string ns;
    std::int32_t revision = 0;
    std::string status;
    std::string chart;
    std::string chartVersion;
    std::string appVersion;
    std::string updated;
    std::string description;
};
BOOST_DESCRIBE_STRUCT(HelmRelease, (),
                      (name, ns, revision, status, chart, chartVersion, appVersion, updated, description))

// One revision in full.
struct HelmDetail {
    HelmRelease revision;
    std::string values;
    std::string chartValues;
    std::string manifest;
    std::string notes;
};
BOOST_DESCRIBE_STRUCT(HelmDetail, (), (revision, values, chartValues, manifest, notes))

// Strict canonical Base64 (RFC 4648 section 4, padding required, the unused low bits zero).
Result<std::string> decode_base64_strict(std::string_view text);

// The release record's JSON from the bytes of the "release" key (surrounding ASCII white space
// dropped). Failure: "Not a Helm release: {cause}".
Result<boost::json::value> decode_helm_release(std::string_view bytes);

// The record, or a failure when it is unreadable.
Result<RawRelease> read_raw_release(const boost::json::value& value);

HelmRelease helm_release_row(const RawRelease& release);

// "" for absent, null and {}; else the value as YAML (keys in byte order, two spaces a level).
std::string helm_values_text(const std::optional<boost::json::value>& value);

}  // namespace quorv::k8s

namespace quorv::records {
template <>
struct record_traits<k8s::HelmRelease> {
    static constexpr std::string_view name = "HelmRelease";
    static constexpr records::rename keys[] = {{"ns", "namespace"}};
};
template <>
struct record_traits<k8s::HelmDetail> {
    static constexpr std::string_view name = "HelmDetail";
};
}  // namespace quorv::records
