#include "secret_service_store.hpp"

#include <libsecret/secret.h>

#include <string>
#include <string_view>
#include <vector>

namespace tessaline {

namespace {

// The item's label as the keyring shows it; it never contains the token.
constexpr const char* kItemLabel = "Tessaline Control: Sitzungstoken";

const SecretSchema* refresh_token_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "de.marvento.tessaline.control.RefreshToken";
    // The item is the one with these two attributes, whoever stored it: lookups and removals do not
    // also ask for the schema name, which items written by other tools (secret-tool) do not carry and
    // which the keyring drops when such a tool replaces ours.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

std::unique_ptr<GHashTable, HashTableUnref> attributes() {
  std::unique_ptr<GHashTable, HashTableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(kRefreshTokenService));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(kRefreshTokenAccount));
  return table;
}

StoreError error_of(StoreError::Stage stage, const GError* error) {
  return StoreError{stage, error ? error->message : "unknown error"};
}

// UTF-8 check that accepts NUL characters (g_utf8_validate stops at them).
bool valid_utf8(const char* data, std::size_t size) {
  std::size_t start = 0;
  while (start <= size) {
    std::size_t end = start;
    while (end < size && data[end] != '\0') ++end;
    if (!g_utf8_validate(data + start, static_cast<gssize>(end - start), nullptr)) return false;
    start = end + 1;
  }
  return true;
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::optional<StoreError> write(std::string_view secret) override {
    ServicePtr service;
    if (auto error = connect(service)) return error;
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream"));
    GError* raw = nullptr;
    const gboolean stored =
        secret_service_store_sync(service.get(), refresh_token_schema(), attributes().get(),
                                  SECRET_COLLECTION_DEFAULT, kItemLabel, value.get(), nullptr, &raw);
    g_autoptr(GError) error = raw;
    if (!stored) return error_of(StoreError::Stage::operation, error);
    return remove_all_but_one(service.get(), secret);
  }

  std::optional<StoreError> read(std::optional<std::string>& out) override {
    out.reset();
    ServicePtr service;
    if (auto error = connect(service)) return error;
    GError* raw = nullptr;
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_service_lookup_sync(service.get(), refresh_token_schema(), attributes().get(), nullptr, &raw));
    g_autoptr(GError) error = raw;
    if (error) return error_of(StoreError::Stage::operation, error);
    if (!value) return std::nullopt;
    gsize size = 0;
    const gchar* bytes = secret_value_get(value.get(), &size);
    if (!valid_utf8(bytes, size))
      return StoreError{StoreError::Stage::operation, "the stored secret is not valid UTF-8"};
    out.emplace(bytes, size);
    return std::nullopt;
  }

  std::optional<StoreError> remove() override {
    ServicePtr service;
    if (auto error = connect(service)) return error;
    GError* raw = nullptr;
    // FALSE without an error means there was nothing to remove.
    secret_service_clear_sync(service.get(), refresh_token_schema(), attributes().get(), nullptr, &raw);
    g_autoptr(GError) error = raw;
    if (error) return error_of(StoreError::Stage::operation, error);
    return std::nullopt;
  }

 private:
  // The store above replaces only an item with exactly its own attributes. Items for the same
  // service and account that other tools wrote (secret-tool stores none of the schema name) would
  // survive it, and a later lookup could answer their older token: every matching item but one
  // holding `secret` (ours, if it is among them) is deleted.
  static std::optional<StoreError> remove_all_but_one(SecretService* service, std::string_view secret) {
    GError* raw = nullptr;
    GList* found = secret_service_search_sync(
        service, refresh_token_schema(), attributes().get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &raw);
    g_autoptr(GError) error = raw;
    if (error) return error_of(StoreError::Stage::operation, error);
    std::vector<SecretItem*> items;
    for (GList* node = found; node != nullptr; node = node->next) items.push_back(SECRET_ITEM(node->data));

    auto holds_secret = [secret](SecretItem* item) {
      std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
      if (!value) return false;
      gsize size = 0;
      const gchar* bytes = secret_value_get(value.get(), &size);
      return std::string_view(bytes, size) == secret;
    };
    auto is_ours = [](SecretItem* item) {
      std::unique_ptr<GHashTable, HashTableUnref> attrs(secret_item_get_attributes(item));
      const auto* schema = static_cast<const char*>(g_hash_table_lookup(attrs.get(), "xdg:schema"));
      return schema != nullptr && std::string_view(schema) == refresh_token_schema()->name;
    };
    SecretItem* keep = nullptr;
    for (SecretItem* item : items)
      if (keep == nullptr && holds_secret(item) && is_ours(item)) keep = item;
    for (SecretItem* item : items)
      if (keep == nullptr && holds_secret(item)) keep = item;

    // Without a readable copy of the new secret (a locked item the keyring would not open) nothing
    // can be told apart safely, and nothing is deleted.
    std::optional<StoreError> failure;
    for (SecretItem* item : items) {
      if (keep == nullptr || item == keep || failure) continue;
      GError* delete_raw = nullptr;
      secret_item_delete_sync(item, nullptr, &delete_raw);
      g_autoptr(GError) delete_error = delete_raw;
      if (delete_error) failure = error_of(StoreError::Stage::operation, delete_error);
    }
    g_list_free_full(found, g_object_unref);
    return failure;
  }

  // The process's shared Secret Service proxy with an open session; libsecret keeps it after the first
  // success and tries again after a failure.
  static std::optional<StoreError> connect(ServicePtr& out) {
    GError* raw = nullptr;
    out.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    g_autoptr(GError) error = raw;
    if (!out) return error_of(StoreError::Stage::entry, error);
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace tessaline
