/*
 * Answers for the invite token from memory once one has been given, and from the keyring before
 * that. Saving puts the token in memory first and then passes it to the keyring, if there is one.
 */
#include "hosttokenstore.h"

#include "base/log.h"

#include <QPointer>
#include <QTimer>

namespace tavlo {

HostTokenStore::HostTokenStore(std::unique_ptr<TokenStore> keyring)
    : m_keyring(std::move(keyring))
{ }

HostTokenStore::~HostTokenStore() = default;

void HostTokenStore::readKey(Unlock unlock, QObject *context, std::function<void(const Read &)> done)
{
    // A given "" counts as well: it reads as no token, so a removed one does not come back from
    // the keyring.
    if (m_given || !m_keyring) {
        // Answered later, as every store answers.
        Read read;
        if (m_given && !m_given->isEmpty())
            read.token = *m_given;
        QTimer::singleShot(0, context, [done = std::move(done), read] { done(read); });
        return;
    }
    // A host's keyring is never unlocked by asking: nobody sits at it.
    Q_UNUSED(unlock);
    m_keyring->readKey(Unlock::Never, context, [this, done = std::move(done)](const Read &read) {
        // Lets current() tell the supervisor whether a newly given token differs from the one read
        // here.
        m_lastRead = read.token.value_or(QString());
        done(read);
    });
}

void HostTokenStore::hasKey(QObject *context, std::function<void(Presence)> done)
{
    if (m_given || !m_keyring) {
        const Presence presence = m_given && !m_given->isEmpty() ? Presence::Stored : Presence::None;
        QTimer::singleShot(0, context, [done = std::move(done), presence] { done(presence); });
        return;
    }
    m_keyring->hasKey(context, std::move(done));
}

void HostTokenStore::saveKey(const QString &token, QObject *context, std::function<void(const Saved &)> done)
{
    m_given = token;
    if (!m_keyring) {
        QTimer::singleShot(0, context, [done = std::move(done)] { done({true, QStringLiteral("memory")}); });
        return;
    }
    // m_alive, not the caller's context, receives the answer, so a refusal is logged even when the
    // caller has gone.
    m_keyring->saveKey(token, &m_alive,
                       [this, context = QPointer<QObject>(context), done = std::move(done)](const Saved &saved) {
                           if (!saved.ok)
                               log(u"the host's keyring did not keep the invite token (" + saved.reasonInEnglish
                                   + u"): it is kept in memory until the supervisor ends\n");
                           // Always ok, since memory holds the token anyway.
                           if (context)
                               done({true, saved.ok ? QStringLiteral("keyring") : QStringLiteral("memory")});
                       });
}

} // namespace tavlo
