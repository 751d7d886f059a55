#include "secretstore.h"

#include "base/commandrunner.h"
#include "base/log.h"

#include <QObject>

#include <libsecret/secret.h>

#include <memory>

namespace tavlo {

namespace {

// Items are matched by these two attributes alone, whatever schema name stored them.
const SecretSchema *tokenSchema()
{
    static const SecretSchema schema = {
        "studio.tavlo.InviteToken",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Owners for what libsecret hands out, so that every path frees it.
struct GErrorFree
{
    void operator()(GError *error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, GErrorFree>;
struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Service = std::unique_ptr<SecretService, GObjectUnref>;
struct ItemListFree
{
    void operator()(GList *items) const { g_list_free_full(items, g_object_unref); }
};
using Items = std::unique_ptr<GList, ItemListFree>;
struct ValueUnref
{
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

QString describe(const GError *error)
{
    return error ? QString::fromUtf8(error->message) : QString();
}

QString noKeyringText()
{
    return QObject::tr("No keyring is available to keep it. Tavlo Studio keeps the invite token in a keyring of the "
                       "desktop (the Secret Service). Install GNOME Keyring (the gnome-keyring package) or KWallet, "
                       "log in again, and try once more.");
}

// The Secret Service, or nothing (with the reason) when none answers on the session bus.
Service connectService(QString *reason)
{
    GError *raw = nullptr;
    Service service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
    Error error(raw);
    if (!service && reason)
        *reason = describe(error.get());
    return service;
}

Items findItems(SecretService *service, const QByteArray &serviceName, const QByteArray &account)
{
    GHashTable *attributes = secret_attributes_build(tokenSchema(), "service", serviceName.constData(), "account",
                                                     account.constData(), nullptr);
    GError *raw = nullptr;
    // Locked items are found too, and nothing is unlocked: no prompt.
    Items items(secret_service_search_sync(service, tokenSchema(), attributes, SECRET_SEARCH_NONE, nullptr, &raw));
    Error error(raw);
    g_hash_table_unref(attributes);
    return items;
}

} // namespace

SecretServiceStore::SecretServiceStore(QString service, QString account)
    : m_service(service.toUtf8())
    , m_account(account.toUtf8())
{ }

bool SecretServiceStore::hasKey()
{
    const Service service = connectService(nullptr);
    return service && findItems(service.get(), m_service, m_account);
}

std::optional<QString> SecretServiceStore::readKey()
{
    const Service service = connectService(nullptr);
    if (!service)
        return std::nullopt;
    const Items items = findItems(service.get(), m_service, m_account);
    if (!items)
        return std::nullopt;
    auto *item = static_cast<SecretItem *>(items->data);
    if (secret_item_get_locked(item)) {
        // The one place the keyring may ask the user to unlock it.
        GList *toUnlock = g_list_append(nullptr, item);
        GList *unlocked = nullptr;
        GError *raw = nullptr;
        secret_service_unlock_sync(service.get(), toUnlock, nullptr, &unlocked, &raw);
        const Error error(raw);
        const bool opened = unlocked != nullptr;
        g_list_free(toUnlock);
        g_list_free_full(unlocked, g_object_unref);
        if (!opened) {
            log(u"keyring locked: the invite token was not read"
                + (error ? u" (" + describe(error.get()) + u")" : QString()) + u"\n");
            return std::nullopt;
        }
    }
    GError *raw = nullptr;
    secret_item_load_secret_sync(item, nullptr, &raw);
    const Error error(raw);
    const Value value(secret_item_get_secret(item));
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    QString token = decodeStrictUtf8(QByteArray(bytes, qsizetype(length)));
    if (token.isEmpty())
        return std::nullopt; // not UTF-8, or an empty item: no token
    return token;
}

TokenStore::Saved saveVerdict(const SaveFacts &f)
{
    const auto failed = [](const QString &what, const std::optional<QString> &error) {
        return TokenStore::Saved{false, what + (error ? u" " + *error : QString())};
    };
    if (f.clearError)
        return failed(QObject::tr("The keyring did not let the old token be removed:"), f.clearError);
    if (f.removing)
        return f.foundAfter ? failed(QObject::tr("The keyring kept the old token (it may be locked)."), std::nullopt)
                            : TokenStore::Saved{};
    if (f.storeError)
        return failed(QObject::tr("The keyring refused to keep it:"), f.storeError);
    // A keyring that had to ask first (to create or unlock its collection) and could not, or
    // was answered with Cancel, stores nothing and says nothing: look.
    if (!f.stored || !f.foundAfter)
        return failed(QObject::tr("The keyring did not keep it: it is locked, or its question to unlock it was "
                                  "dismissed or could not be shown."),
                      std::nullopt);
    return {};
}

TokenStore::Saved SecretServiceStore::saveKey(const QString &token)
{
    QString why;
    const Service service = connectService(&why);
    if (!service) {
        log(u"no Secret Service: " + why + u"\n");
        return {false, noKeyringText()};
    }
    const auto message = [](const Error &error) { return error ? std::optional(describe(error.get())) : std::nullopt; };
    SaveFacts facts;
    facts.removing = token.isEmpty();
    GError *raw = nullptr;
    secret_password_clear_sync(tokenSchema(), nullptr, &raw, "service", m_service.constData(), "account",
                               m_account.constData(), nullptr);
    facts.clearError = message(Error(raw));
    if (!facts.clearError && !facts.removing) {
        const QByteArray label = "Tavlo Studio invite token (" + m_service + ")";
        const QByteArray utf8 = token.toUtf8();
        const Value value(secret_value_new(utf8.constData(), utf8.size(), "text/plain"));
        raw = nullptr;
        facts.stored = secret_password_store_binary_sync(tokenSchema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                         value.get(), nullptr, &raw, "service", m_service.constData(),
                                                         "account", m_account.constData(), nullptr);
        facts.storeError = message(Error(raw));
    }
    if (!facts.clearError && !facts.storeError)
        facts.foundAfter = bool(findItems(service.get(), m_service, m_account));
    return saveVerdict(facts);
}

std::unique_ptr<TokenStore> makeTokenStore(const QString &service)
{
    return std::make_unique<SecretServiceStore>(service);
}

} // namespace tavlo
