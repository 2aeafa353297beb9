#include "secret_service_store.hpp"

#include <libsecret/secret.h>

#include <string>
#include <string_view>
#include <vector>

#include "framework/glib_ptr.hpp"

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

using ServicePtr = framework::GObjectPtr<SecretService>;
using ItemList = framework::GObjectList;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

framework::GHashTablePtr attributes() {
  framework::GHashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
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

// Whether `item` was written by this program (it carries the schema name) rather than by another tool.
bool is_ours(SecretItem* item) {
  framework::GHashTablePtr attrs(secret_item_get_attributes(item));
  const auto* schema = static_cast<const char*>(g_hash_table_lookup(attrs.get(), "xdg:schema"));
  return schema != nullptr && std::string_view(schema) == refresh_token_schema()->name;
}

// Every item for the token's service and account in any collection, locked ones included. The Secret
// Service is asked to unlock the locked ones, which may show the user its unlock prompt; when the
// prompt is cancelled or refused they come back still locked, with no error.
std::optional<StoreError> find_items(SecretService* service, SecretSearchFlags flags, ItemList& out) {
  GError* raw = nullptr;
  out.reset(secret_service_search_sync(
      service, refresh_token_schema(), attributes().get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | flags), nullptr, &raw));
  g_autoptr(GError) error = raw;
  if (error) return error_of(StoreError::Stage::operation, error);
  return std::nullopt;
}

std::vector<SecretItem*> items_of(const ItemList& list) {
  std::vector<SecretItem*> items;
  for (GList* node = list.get(); node != nullptr; node = node->next) items.push_back(SECRET_ITEM(node->data));
  return items;
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::optional<StoreError> write(std::string_view secret) override {
    ServicePtr service;
    if (auto error = connect(service)) return error;
    // The token is UTF-8 text (the commands check it): stored as such, text readers of the keyring
    // (secret-tool, a password manager) show it like any other password.
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw = nullptr;
    const gboolean stored =
        secret_service_store_sync(service.get(), refresh_token_schema(), attributes().get(),
                                  SECRET_COLLECTION_DEFAULT, kItemLabel, value.get(), nullptr, &raw);
    g_autoptr(GError) error = raw;
    if (!stored) return error_of(StoreError::Stage::operation, error);
    remove_all_but_one(service.get(), secret);
    return std::nullopt;
  }

  std::optional<StoreError> read(std::optional<std::string>& out) override {
    out.reset();
    ServicePtr service;
    if (auto error = connect(service)) return error;
    ItemList found;
    if (auto error = find_items(service.get(), SECRET_SEARCH_LOAD_SECRETS, found)) return error;
    const std::vector<SecretItem*> items = items_of(found);
    if (items.empty()) return std::nullopt;

    // Ours first (the store keeps ours current and removes the others when it can), then any other.
    std::vector<SecretItem*> ordered;
    for (SecretItem* item : items)
      if (is_ours(item)) ordered.push_back(item);
    for (SecretItem* item : items)
      if (!is_ours(item)) ordered.push_back(item);
    for (SecretItem* item : ordered) {
      std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
      if (value) return text_of(value.get(), out);
    }
    // Every item stayed locked (the unlock prompt was cancelled or refused). Asking for the secret
    // once more gives the Secret Service's own reason; a stored token is not the same as none.
    GError* raw = nullptr;
    const gboolean loaded = secret_item_load_secret_sync(ordered.front(), nullptr, &raw);
    g_autoptr(GError) error = raw;
    std::unique_ptr<SecretValue, ValueUnref> value(loaded ? secret_item_get_secret(ordered.front())
                                                          : nullptr);
    if (value) return text_of(value.get(), out);
    if (error) return error_of(StoreError::Stage::operation, error);
    return StoreError{StoreError::Stage::operation, "the item is locked and was not unlocked"};
  }

  std::optional<StoreError> remove() override {
    ServicePtr service;
    if (auto error = connect(service)) return error;
    ItemList found;
    if (auto error = find_items(service.get(), SECRET_SEARCH_NONE, found)) return error;
    // Every item is tried; an item that stays (locked after a refused unlock, or refused by the
    // keyring) makes the removal fail with the first such reason.
    std::optional<StoreError> failure;
    for (SecretItem* item : items_of(found)) {
      GError* raw = nullptr;
      const gboolean deleted = secret_item_delete_sync(item, nullptr, &raw);
      g_autoptr(GError) error = raw;
      if (!deleted && !failure) failure = error_of(StoreError::Stage::operation, error);
    }
    return failure;
  }

 private:
  static std::optional<StoreError> text_of(SecretValue* value, std::optional<std::string>& out) {
    // Items stored as bytes (application/octet-stream) by earlier versions are read the same way.
    gsize size = 0;
    const gchar* bytes = secret_value_get(value, &size);
    if (!valid_utf8(bytes, size))
      return StoreError{StoreError::Stage::operation, "the stored secret is not valid UTF-8"};
    out.emplace(bytes, size);
    return std::nullopt;
  }

  // The store above replaces only an item with exactly its own attributes. Items for the same
  // service and account that other tools wrote (secret-tool stores none of the schema name) would
  // survive it, and a later lookup could answer their older token: every matching item but one
  // holding `secret` (ours, if it is among them) is deleted. The token is stored by then, so this is
  // best effort: an item that cannot be read or deleted (in a collection that stays locked) is left,
  // and the read prefers ours over it.
  static void remove_all_but_one(SecretService* service, std::string_view secret) {
    ItemList found;
    if (find_items(service, SECRET_SEARCH_LOAD_SECRETS, found)) return;
    const std::vector<SecretItem*> items = items_of(found);

    auto holds_secret = [secret](SecretItem* item) {
      std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
      if (!value) return false;
      gsize size = 0;
      const gchar* bytes = secret_value_get(value.get(), &size);
      return std::string_view(bytes, size) == secret;
    };
    SecretItem* keep = nullptr;
    for (SecretItem* item : items)
      if (keep == nullptr && holds_secret(item) && is_ours(item)) keep = item;
    for (SecretItem* item : items)
      if (keep == nullptr && holds_secret(item)) keep = item;

    // Without a readable copy of the new secret (a locked item the keyring would not open) nothing
    // can be told apart safely, and nothing is deleted.
    if (keep == nullptr) return;
    for (SecretItem* item : items) {
      if (item != keep) secret_item_delete_sync(item, nullptr, nullptr);
    }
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
