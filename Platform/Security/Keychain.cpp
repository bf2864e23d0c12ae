#include "Platform/Security/Keychain.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace secrets {

namespace {

// Items of this program carry the schema name besides their two attributes.
const SecretSchema* genericPasswordSchema() {
    static const SecretSchema schema = {
        "co.durnvexel.glimsora.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

struct AttributesDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, AttributesDeleter>;

// The table borrows the item's strings, so it must not outlive `item`.
Attributes attributesOf(const GenericPassword& item) {
    Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(item.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(item.account.c_str()));
    return table;
}

bool isUnavailable(const GError* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_FILE_NOT_FOUND:
            return true;
        default:
            return false;
        }
    }
    // The session bus itself cannot be reached.
    return error->domain == G_IO_ERROR;
}

bool isLocked(const GError* error) {
    return (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) ||
           (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED);
}

// Takes ownership of `error` and frees it.
Failure failureFrom(GError* error) {
    Failure failure;
    failure.kind = isLocked(error) ? Failure::Kind::locked
                   : isUnavailable(error) ? Failure::Kind::serviceUnavailable
                                          : Failure::Kind::other;
    failure.code = error->code;
    failure.message = error->message != nullptr ? error->message : "";
    g_error_free(error);
    return failure;
}

Failure lockedFailure() {
    return Failure{Failure::Kind::locked, SECRET_ERROR_IS_LOCKED, "The secret store is locked and could not be unlocked"};
}

} // namespace

ReadResult readGenericPassword(const GenericPassword& item) {
    const Attributes attributes = attributesOf(item);
    GError* error = nullptr;
    // Unlocking may show the desktop's unlock prompt; where none can be shown, or the user
    // dismisses it, the item stays locked and the read is a failure rather than "no item".
    GList* items = secret_service_search_sync(nullptr, genericPasswordSchema(), attributes.get(),
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, &error);
    if (error != nullptr) {
        return ReadResult::failed(failureFrom(error));
    }
    if (items == nullptr) {
        return ReadResult::notFound();
    }
    auto* first = static_cast<SecretItem*>(items->data);
    SecretValue* value = secret_item_get_locked(first) ? nullptr : secret_item_get_secret(first);
    g_list_free_full(items, g_object_unref);
    if (value == nullptr) {
        return ReadResult::failed(lockedFailure());
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string data(bytes, length);
    secret_value_unref(value);
    return ReadResult::found(std::move(data));
}

std::optional<Failure> saveGenericPassword(const GenericPassword& item, std::string_view data, std::string_view label) {
    const Attributes attributes = attributesOf(item);
    SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream");
    GError* error = nullptr;
    const std::string labelText(label);
    const bool stored = secret_password_storev_binary_sync(genericPasswordSchema(), attributes.get(),
                                                           SECRET_COLLECTION_DEFAULT, labelText.c_str(), value,
                                                           nullptr, &error);
    secret_value_unref(value);
    if (error != nullptr) {
        return failureFrom(error);
    }
    // Refused without an error: the collection could not be unlocked.
    return stored ? std::nullopt : std::optional(lockedFailure());
}

std::optional<Failure> deleteGenericPassword(const GenericPassword& item) {
    const Attributes attributes = attributesOf(item);
    GError* error = nullptr;
    secret_password_clearv_sync(genericPasswordSchema(), attributes.get(), nullptr, &error);
    if (error != nullptr) {
        return failureFrom(error);
    }
    return std::nullopt;
}

} // namespace secrets
