// libFuzzer target: Helm's release decoding over arbitrary bytes (the "release" value of a Secret):
// Base64, gzip (with the inflation cap) and strict JSON records. Failures are sentences of their
// own; a readable record gives a row and values texts without faults.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "k8s/helm_release.hpp"

using namespace quorv::k8s;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto value = decode_helm_release(bytes);
    if (!value.ok()) {
        if (!value.message().starts_with("Not a Helm release: ")) __builtin_trap();
        return 0;
    }
    const auto record = read_raw_release(*value);
    if (!record.ok()) return 0;
    const HelmRelease row = helm_release_row(*record);
    if (row.revision != record->version) __builtin_trap();
    (void)helm_values_text(record->config);
    (void)helm_values_text(record->chart_values);
    return 0;
}
