// The vault store: one SQLite database file per vault under <data dir>/vaults/, every record
// encrypted on its own (a fresh data key per write, wrapped under the vault's master key), master
// keys wrapped for the owner under the identity's KEK and for members under an agreed key, the
// internal vaults of every feature, the application settings record and the sealed cache
// snapshots of synced vaults. Everything goes through `VaultManager` (manager.hpp).
//
//   manager.hpp       VaultManager and its operations
//   envelope.hpp      WrappedDek and the record cipher
//   schema.hpp        the fixed schema text
//   db.hpp            the database seam (SQLite now, the cloud database client later)
//   connection.hpp    connection reuse, the remote time limit and the one retry
//   snapshot.hpp      cache snapshot records and their sealed file form; cache.hpp the holder
//   settings.hpp      the application settings record
//   errors.hpp        the store's error sentences
#pragma once

#include "vault/manager.hpp"
