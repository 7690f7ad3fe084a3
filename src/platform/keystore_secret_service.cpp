// The Secret Service key store through libsecret. Items live in the default collection (the
// "login" keyring of gnome-keyring) under a schema whose attributes are "service" and "account".
#include <libsecret/secret.h>

#include <cstring>
#include <string>

#include "platform/keystore.hpp"

namespace quorv::platform {

namespace {

// Static, so the pointer stays valid for the life of the process. The attribute entry with a null
// name ends the list.
const SecretSchema* quorv_schema() {
    // Matched by attributes only, so entries made by other tools with the same attributes count.
    static const SecretSchema schema = {"com.quorv.app.Secret",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Owns the GError that a libsecret call writes through &error, so every return path frees it. Use
// a new holder for each call, since GLib expects the pointer to be null on entry.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
};

// A D-Bus or I/O failure means the store cannot be reached; anything else is the call's own.
KeyStoreError classify(const GError* error) {
    // Copies the message, so the result outlives the GError. A null error is accepted and becomes
    // a `failed` result with a generic text.
    const std::string detail = error && error->message ? error->message : "unknown failure";
    if (error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR))
        return {KeyStoreError::Kind::unavailable, detail};
    return {KeyStoreError::Kind::failed, detail};
}

// Run before each read, write and remove, because the names travel as C strings: "a\0b" would be
// cut to "a" and could hit another account's entry.
std::optional<KeyStoreError> refuse_names(std::string_view service, std::string_view account) {
    if (service.empty() || account.empty())
        return KeyStoreError{KeyStoreError::Kind::refused, "the key store cannot hold an empty name"};
    if (service.find('\0') != std::string_view::npos || account.find('\0') != std::string_view::npos)
        return KeyStoreError{KeyStoreError::Kind::refused, "the key store cannot hold a name with a NUL"};
    return std::nullopt;
}

// Keeps no connection or other state; each call goes through libsecret's own service proxy.
class SecretServiceKeyStore final : public KeyStore {
  public:
    std::optional<std::string> setup() override {
        ErrorHolder holder;
        // Used as a probe: asking for an open session shows that the service really answers. The
        // reference is dropped at once.
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &holder.error);
        if (!service) return holder.error ? std::string(holder.error->message) : "no Secret Service";
        g_object_unref(service);
        return std::nullopt;
    }

    KeyStoreStatus read(std::string_view service, std::string_view account,
                        crypto::SecretBytes& secret) override {
        if (auto refused = refuse_names(service, account)) return refused;
        // A string_view need not end in a NUL, so c_str() needs these copies. They must live until
        // the call returns.
        const std::string s(service), a(account);
        ErrorHolder holder;
        // Attributes are passed as name and value pairs ended by a null pointer; without that end
        // the call would read past its arguments.
        gchar* value = secret_password_lookup_sync(quorv_schema(), nullptr, &holder.error, "service",
                                                   s.c_str(), "account", a.c_str(), nullptr);
        // The lookup returns null both for a missing entry and for a failure. Only the error tells
        // them apart, so it is tested first.
        if (holder.error) return classify(holder.error);
        if (!value) return KeyStoreError{KeyStoreError::Kind::no_entry, "no entry in the key store"};
        // Copied before libsecret's buffer is released, so `secret` does not point into freed
        // memory.
        secret = crypto::SecretBytes::copy_of(std::string_view(value, std::strlen(value)),
                                              crypto::MemoryLock::yes);
        secret_password_free(value);  // wipes before freeing
        return std::nullopt;
    }

    KeyStoreStatus write(std::string_view service, std::string_view account,
                         std::span<const std::uint8_t> secret) override {
        if (auto refused = refuse_names(service, account)) return refused;
        const std::string s(service), a(account);
        // libsecret wants a NUL-terminated text; build it in a wiped buffer.
        crypto::SecretBytes text(secret.size() + 1, crypto::MemoryLock::yes);
        std::memcpy(text.data(), secret.data(), secret.size());
        // The label is what keyring managers display, such as "mail (bob)" for service "mail" and
        // account "bob". Lookups go by the attributes, not by it.
        const std::string label = s + " (" + a + ")";
        ErrorHolder holder;
        // libsecret replaces an item with the same attributes, so a repeated write does not pile
        // up entries. This may block while the user is asked to unlock the collection.
        const gboolean stored =
            secret_password_store_sync(quorv_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                       reinterpret_cast<const char*>(text.data()), nullptr, &holder.error,
                                       "service", s.c_str(), "account", a.c_str(), nullptr);
        if (!stored) return classify(holder.error);
        return std::nullopt;
    }

    KeyStoreStatus remove(std::string_view service, std::string_view account) override {
        if (auto refused = refuse_names(service, account)) return refused;
        const std::string s(service), a(account);
        ErrorHolder holder;
        secret_password_clear_sync(quorv_schema(), nullptr, &holder.error, "service", s.c_str(), "account",
                                   a.c_str(), nullptr);
        // The call's boolean is ignored because it is also false when nothing matched; only a set
        // error counts as failure.
        if (holder.error) return classify(holder.error);
        return std::nullopt;  // nothing to clear is success too
    }
};

}  // namespace

std::shared_ptr<KeyStore> secret_service_keystore() {
    return std::make_shared<SecretServiceKeyStore>();
}

}  // namespace quorv::platform
