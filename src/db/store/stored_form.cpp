/*
 * Turns a saved connection into its written forms and clears the secrets on the way. Reading
 * passes through drop_input_only_flags, so a parsed connection never keeps a `trusted` flag from
 * its JSON. Both written forms leave their argument untouched: stored_payload edits a copy,
 * public_connection fills a new view.
 */
#include "db/store/stored_form.hpp"

#include <string>
#include <utility>

#include "core/wipe.hpp"
#include "records/records.hpp"

namespace quorv::db {

Result<DbConnection> read_connection(std::string_view json) {
    Result<DbConnection> read = records::from_json<DbConnection>(json);
    // A failed read holds no connection to edit and is returned as it came.
    if (read) drop_input_only_flags(*read);
    return read;
}

void drop_input_only_flags(DbConnection& connection) noexcept {
    if (connection.passwordRef) connection.passwordRef->trusted = false;
}

crypto::SecretBytes stored_payload(const DbConnection& connection) {
    // The copy holds the password too, which is why it is wiped below along with the JSON text.
    DbConnection copy = connection;
    copy.routeContext.reset();
    if (copy.passwordRef) copy.passwordRef->confirm = false;
    std::string text = records::to_json(copy);
    crypto::SecretBytes out = crypto::SecretBytes::copy_of(text);
    // `text` is cleared only after its bytes are in `out`; a plain string would free its memory
    // with the JSON still in it.
    wipe(text);
    wipe_password(copy);
    return out;
}

DbConnectionView public_connection(const DbConnection& c) {
    // Copied field by field, so a new field of DbConnection stays out of the front-end form until
    // it is added here.
    DbConnectionView v;
    v.id = c.id;
    v.name = c.name;
    v.engine = c.engine;
    v.host = c.host;
    v.port = c.port;
    v.username = c.username;
    v.passwordRef = c.passwordRef;
    if (v.passwordRef) v.passwordRef->confirm = false;
    v.database = c.database;
    v.filePath = c.filePath;
    v.route = c.route;
    v.tls = c.tls;
    v.color = c.color;
    v.readOnly = c.readOnly;
    v.production = c.production;
    v.lastUsedAt = c.lastUsedAt;
    v.hasPassword = c.password && !c.password->empty();
    return v;
}

void wipe_password(DbConnection& connection) noexcept {
    // The bytes are overwritten before the reset, which would only free them. A second call finds
    // no password and does nothing.
    if (connection.password) wipe(*connection.password);
    connection.password.reset();
}

}  // namespace quorv::db
