/*
 * Loads, writes and deletes the device unlock record as one JSON file in the data directory, and
 * edits that record in memory. Nothing is cached between calls: a change starts from a loaded or
 * fresh record, is made with add_seal, and reaches the disk when write_unlockers replaces the file
 * as a whole. load_unlockers_for_identity adds the comparison with the identity file that decides
 * whether the seals count.
 */
#include "identity/unlock_file.hpp"

#include <algorithm>
#include <system_error>

#include "core/atomic_file.hpp"
#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "identity/identity_file.hpp"
#include "identity/log_targets.hpp"
#include "logging/log.hpp"
#include "records/records.hpp"

namespace quorv::identity {

namespace {

bool is_biometric(std::string_view kind) {
    return kind == kSealWindowsHello || kind == kSealTouchId || kind == kSealAndroid;
}
}  // namespace

std::optional<Unlockers> load_unlockers(const std::filesystem::path& data_dir) {
    auto text = read_text_file(data_dir / kUnlockFile);
    if (!text) return std::nullopt;
    auto parsed = records::from_json<Unlockers>(*text);
    if (!parsed) {
        QLOG_WARN(kBiometricLog, "Ignoring an unreadable {}: {}", kUnlockFile, parsed.message());
        return std::nullopt;
    }
    return std::move(*parsed);
}

Status write_unlockers(const std::filesystem::path& data_dir, const Unlockers& record) {
    return write_file_atomic(data_dir / kUnlockFile, records::to_json_pretty(record), ".tmp");
}

Status delete_unlockers(const std::filesystem::path& data_dir) {
    std::error_code ec;
    // The error_code overload does not throw, and it leaves ec clear when there was no file to
    // remove.
    std::filesystem::remove(data_dir / kUnlockFile, ec);
    if (ec) return make_error(ec.message());
    return ok_status();
}

std::optional<Unlockers> load_unlockers_for_identity(const std::filesystem::path& data_dir) {
    auto record = load_unlockers(data_dir);
    if (!record) return std::nullopt;
    auto text = read_text_file(identity_file_path(data_dir));
    if (!text) return std::nullopt;
    auto identity = records::from_json<StoredIdentity>(*text);
    // A record left behind by another identity differs in user_uuid and is ignored, not deleted.
    if (!identity || identity->user_uuid != record->user_uuid || record->seals.empty()) return std::nullopt;
    return record;
}

Unlockers new_unlockers(std::string user_id) {
    Unlockers record;
    record.user_uuid = std::move(user_id);
    record.fido_salt = crypto::base64_encode(crypto::random_bytes(32));
    return record;
}

void add_seal(Unlockers& record, Seal seal) {
    // With seals [Touch ID, key A, key B], adding Windows Hello gives [key A, key B, Windows
    // Hello]; adding security key C only appends.
    if (is_biometric(seal.kind))
        std::erase_if(record.seals, [](const Seal& s) { return is_biometric(s.kind); });
    record.seals.push_back(std::move(seal));
}

std::vector<UnlockMethod> unlock_methods(const Unlockers& record) {
    std::vector<UnlockMethod> methods;
    // Copies the descriptive fields alone, so the encrypted vault key stays in the record.
    for (const Seal& s : record.seals) methods.push_back({s.id, s.kind, s.label, s.created});
    return methods;
}

}  // namespace quorv::identity
