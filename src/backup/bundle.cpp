/*
 * Converts a bundle to and from JSON and counts its contents for the preview.
 */
#include "backup/bundle.hpp"

#include "records/records.hpp"

namespace quorv::backup {

bool is_internal_name(std::string_view name) {
    return name.size() >= 2 && name.substr(0, 2) == "__";
}

std::string bundle_json(const ExportBundle& bundle) {
    return records::to_json(bundle);
}

Result<ExportBundle> parse_bundle(std::string_view text) {
    return records::from_json<ExportBundle>(text);
}

BackupPreview preview_of(const ExportBundle& bundle) {
    BackupPreview preview;
    preview.version = bundle.version;
    preview.exportedAt = bundle.exported_at;
    preview.userUuid = bundle.identity.user_uuid;
    preview.vaultCount = bundle.vaults.size();
    for (const ExportedVault& vault : bundle.vaults) {
        preview.secretCount += vault.secrets.size();
        // Either the flag or the name makes a vault internal. A vault "Work" with 3 secrets and
        // "__x" with 2 give vaultCount 2 and secretCount 5, but userVaultCount 1 and
        // userSecretCount 3.
        if (vault.is_internal || is_internal_name(vault.name)) continue;
        preview.userVaultCount += 1;
        preview.userSecretCount += vault.secrets.size();
    }
    preview.hasSyncConfig = bundle.sync_config.has_value();
    return preview;
}

}  // namespace quorv::backup
