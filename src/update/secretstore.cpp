#include "secretstore.h"

#include "base/commandrunner.h"

#include <libsecret/secret.h>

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

} // namespace

SecretServiceStore::SecretServiceStore(QString service, QString account)
    : m_service(service.toUtf8())
    , m_account(account.toUtf8())
{ }

std::optional<QString> SecretServiceStore::readKey()
{
    GError *error = nullptr;
    SecretValue *value = secret_password_lookup_binary_sync(
        tokenSchema(), nullptr, &error, "service", m_service.constData(), "account", m_account.constData(), nullptr);
    if (error)
        g_error_free(error);
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    const QByteArray raw(bytes, qsizetype(length));
    secret_value_unref(value);
    QString token = decodeStrictUtf8(raw);
    if (token.isEmpty())
        return std::nullopt; // not UTF-8, or an empty item: no token
    return token;
}

void SecretServiceStore::saveKey(const QString &token)
{
    GError *error = nullptr;
    secret_password_clear_sync(tokenSchema(), nullptr, &error, "service", m_service.constData(), "account",
                               m_account.constData(), nullptr);
    g_clear_error(&error);
    if (token.isEmpty())
        return;
    const QByteArray label = "Tavlo Studio invite token (" + m_service + ")";
    const QByteArray utf8 = token.toUtf8();
    SecretValue *value = secret_value_new(utf8.constData(), utf8.size(), "text/plain");
    secret_password_store_binary_sync(tokenSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr,
                                      &error, "service", m_service.constData(), "account", m_account.constData(),
                                      nullptr);
    secret_value_unref(value);
    g_clear_error(&error);
}

std::unique_ptr<TokenStore> makeTokenStore(const QString &service)
{
    return std::make_unique<SecretServiceStore>(service);
}

} // namespace tavlo
