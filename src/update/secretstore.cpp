#include "secretstore.h"

#include "base/commandrunner.h"
#include "base/log.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <libsecret/secret.h>
#endif

#include <memory>

namespace tavlo {

namespace {

// Why a save failed, for the user and for the log: `what` (marked for translation) and the
// keyring's own words, if any.
TokenStore::Saved failedSave(const char *what, const std::optional<QString> &error = std::nullopt)
{
    // With `what` ending in "keep it:" and the error "denied", both texts end in "keep it:
    // denied": the keyring's words are appended as they came, and only `what` is translated.
    const QString detail = error ? u" " + *error : QString();
    return {false, QObject::tr(what) + detail, QString::fromUtf8(what) + detail};
}

} // namespace

// Decides from the gathered facts alone, and the order of the tests matters. After a clear error
// nothing was looked up, so `foundAfter` is still false: with `removing` set and the error
// "denied", testing `removing` first would report the removal as done.
TokenStore::Saved saveVerdict(const SaveFacts &f)
{
    if (f.clearError)
        return failedSave(QT_TRANSLATE_NOOP("QObject", "The keyring did not let the old token be removed:"),
                          f.clearError);
    // For a removal the absence of an item is the success, the reverse of the last test below.
    if (f.removing)
        return f.foundAfter
            ? failedSave(QT_TRANSLATE_NOOP("QObject", "The keyring kept the old token (it may be locked)."))
            : TokenStore::Saved{};
    if (f.storeError)
        return failedSave(QT_TRANSLATE_NOOP("QObject", "The keyring refused to keep it:"), f.storeError);
    // A keyring that had to ask first (to create or unlock its collection) and could not, or
    // was answered with Cancel, stores nothing and says nothing: look.
    if (!f.stored || !f.foundAfter)
        return failedSave(QT_TRANSLATE_NOOP("QObject",
                                            "The keyring did not keep it: it is locked, or its question to "
                                            "unlock it was dismissed or could not be shown."));
    return {};
}

MemoryOnlyTokenStore::~MemoryOnlyTokenStore()
{
    m_token.fill(u'\0'); // not left behind in freed memory
}

void MemoryOnlyTokenStore::readKey(Unlock, QObject *context, std::function<void(const Read &)> done)
{
    const Read read{m_token.isEmpty() ? std::nullopt : std::optional(m_token), false};
    QTimer::singleShot(0, context, [done = std::move(done), read] { done(read); });
}

void MemoryOnlyTokenStore::hasKey(QObject *context, std::function<void(Presence)> done)
{
    const Presence presence = m_token.isEmpty() ? Presence::None : Presence::Stored;
    QTimer::singleShot(0, context, [done = std::move(done), presence] { done(presence); });
}

void MemoryOnlyTokenStore::saveKey(const QString &token, QObject *context, std::function<void(const Saved &)> done)
{
    m_token.fill(u'\0');
    m_token = token;
    QTimer::singleShot(0, context, [done = std::move(done)] { done({}); });
}

#ifdef Q_OS_LINUX

namespace {

// Items are matched by these two attributes alone, whatever schema name stored them.
const SecretSchema *tokenSchema()
{
    // Static, so that the pointer stays valid for asynchronous calls that go on after this
    // function returns. The entry with the null name ends the attribute list.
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
// Drops the list's reference on each item along with the list, so an item needed for longer must
// be referenced separately, as readKey() does. An empty GList is a null pointer, which is why the
// callers test for "nothing found" with a plain null check.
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

// Copies the message, so the text stays usable after the GError is freed. Without an error the
// string is empty.
QString describe(const GError *error)
{
    return error ? QString::fromUtf8(error->message) : QString();
}

// Only marked here and translated by failedSave() when it is used, so it must stay a literal in
// the "QObject" context that tr() looks in.
constexpr auto kNoKeyring =
    QT_TRANSLATE_NOOP("QObject",
                      "No keyring is available to keep it. Tavlo Studio keeps the invite token in a keyring of the "
                      "desktop (the Secret Service). Install GNOME Keyring (the gnome-keyring package) or KWallet, log "
                      "in again, and try once more.");

} // namespace

// Each call holds a shared_ptr to this, so it lasts until both the store and its last call are
// gone. The members have no lock: whatever touches them must run on the main loop's thread.
struct SecretServiceStore::Shared
{
    bool alive = true; // the store still exists
    GCancellable *cancel = g_cancellable_new(); // cancelled with the store
    // Set by the first Unlock::OnItsOwn read that asks and not reset afterwards, so later reads of
    // that kind do not ask again.
    bool askedOnItsOwn = false;
    int unlockRequests = 0;
    ~Shared() { g_object_unref(cancel); }
};

namespace {

using Shared = SecretServiceStore::Shared;

// One call to the store: where its answer goes, and what it holds on the way. Each step is
// a GLib callback on the main loop; the last one answers, unless the context or the store is
// gone.
template<class Answer> struct Call
{
    Call(QObject *context, std::function<void(const Answer &)> done, QByteArray service, QByteArray account,
         std::shared_ptr<Shared> store)
        : context(context)
        , done(std::move(done))
        , service(std::move(service))
        , account(std::move(account))
        , store(std::move(store))
    { }
    // A call deletes itself when it answers, through this base: what a kind of call holds on
    // the way (an item with its secret, the token's bytes) goes with it.
    virtual ~Call() = default;
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // Turns null when the caller's object is destroyed, which answer() checks before it calls
    // back.
    QPointer<QObject> context;
    std::function<void(const Answer &)> done;
    QByteArray service;
    QByteArray account;
    std::shared_ptr<Shared> store;
    // Filled by connect(); search() and ReadCall::unlock() use it, so they may only run after
    // connect() has succeeded.
    Service secrets;
    // Ends the call and frees it even when nobody is left to hear the answer, so the call must
    // live on the heap and its caller must return at once. Should `done` destroy the store, the
    // call's own shared_ptr still keeps the shared state alive up to the delete.
    void answer(const Answer &value)
    {
        if (context && store->alive)
            done(value);
        delete this;
    }
    GCancellable *cancellable() const { return store->cancel; }
    // Builds a new table that belongs to the caller, so search() has to release it. The closing
    // nullptr ends the variable argument list.
    GHashTable *attributes() const
    {
        return secret_attributes_build(tokenSchema(), "service", service.constData(), "account", account.constData(),
                                       nullptr);
    }
    // Connects to the Secret Service, then goes on with `next`, or answers `none` with the reason.
    void connect(void (*next)(Call *), Answer none, void (*noService)(Call *, const QString &) = nullptr)
    {
        // A lambda passed as a C callback cannot capture, so what it needs travels in this heap
        // object as the callback's user data.
        struct Step
        {
            Call *call;
            void (*next)(Call *);
            Answer none;
            void (*noService)(Call *, const QString &);
        };
        // A cancelled request still runs its callback, with an error, and that is how a call whose
        // store is gone gets deleted.
        secret_service_get(
            SECRET_SERVICE_NONE, cancellable(),
            [](GObject *, GAsyncResult *result, gpointer data) {
                // Takes ownership first, so that every return below frees the step. It is separate
                // from the call, which may be deleted before this callback returns.
                std::unique_ptr<Step> step(static_cast<Step *>(data));
                GError *raw = nullptr;
                step->call->secrets.reset(secret_service_get_finish(result, &raw));
                const Error error(raw);
                if (step->call->secrets)
                    return step->next(step->call);
                // A `noService` handler must answer the call itself, because `none` is not used
                // then.
                if (step->noService)
                    return step->noService(step->call, describe(error.get()));
                step->call->answer(step->none);
            },
            new Step{this, next, none, noService});
    }
    // Finds our items without unlocking anything (no prompt), then goes on with `next`.
    void search(void (*next)(Call *, Items))
    {
        struct Step
        {
            Call *call;
            void (*next)(Call *, Items);
        };
        GHashTable *attributes = this->attributes();
        // Without SECRET_SEARCH_ALL at most one item comes back, so the callers look at the first
        // element only. The secret is not fetched either, which is why reading needs
        // ReadCall::load() as a further step.
        secret_service_search(
            secrets.get(), tokenSchema(), attributes, SECRET_SEARCH_NONE, cancellable(),
            [](GObject *source, GAsyncResult *result, gpointer data) {
                std::unique_ptr<Step> step(static_cast<Step *>(data));
                GError *raw = nullptr;
                // A failed search and a search without a match both give an empty list here, and
                // `next` gets no error to tell them apart.
                Items items(secret_service_search_finish(SECRET_SERVICE(source), result, &raw));
                const Error error(raw);
                step->next(step->call, std::move(items));
            },
            new Step{this, next});
        g_hash_table_unref(attributes);
    }
};

} // namespace

// Converted once, as libsecret takes UTF-8 C strings. Each call gets its own QByteArray, so its
// attributes remain valid after the store is destroyed.
SecretServiceStore::SecretServiceStore(QString service, QString account)
    : m_service(service.toUtf8())
    , m_account(account.toUtf8())
    , m_shared(std::make_shared<Shared>())
{ }

// The flag falls before the cancel, so a callback brought about by the cancellation already finds
// the store gone and does not call `done`.
SecretServiceStore::~SecretServiceStore()
{
    m_shared->alive = false;
    g_cancellable_cancel(m_shared->cancel);
}

int SecretServiceStore::unlockRequests() const
{
    return m_shared->unlockRequests;
}

// Stops at the search, so it neither loads the secret nor prompts. Presence::None stands for a
// missing item and for a missing Secret Service alike.
void SecretServiceStore::hasKey(QObject *context, std::function<void(Presence)> done)
{
    using PresenceCall = Call<Presence>;
    auto *call = new PresenceCall(context, std::move(done), m_service, m_account, m_shared);
    call->connect(
        [](PresenceCall *call) {
            call->search([](PresenceCall *call, Items items) {
                if (!items)
                    return call->answer(Presence::None);
                // Attributes can be searched while the keyring is locked, so a locked item is
                // known to exist although its secret cannot be read yet.
                call->answer(secret_item_get_locked(static_cast<SecretItem *>(items->data)) ? Presence::Locked
                                                                                            : Presence::Stored);
            });
        },
        Presence::None);
}

namespace {

// Adds the steps that follow the search: an open item goes to load(), a locked one through
// unlock() to load(), and one that stays closed to lockedOut().
struct ReadCall : Call<TokenStore::Read>
{
    using Call::Call;
    TokenStore::Unlock policy = TokenStore::Unlock::Never;
    GObject *item = nullptr; // held while the steps go on

    ~ReadCall() override
    {
        if (item)
            g_object_unref(item);
    }

    // Sets the second field of the answer, so the caller can tell a locked token from an absent
    // one. `error` is null when the policy did not allow asking or the unlock failed without a
    // message.
    void lockedOut(const GError *error)
    {
        log(u"keyring locked: the invite token was not read" + (error ? u" (" + describe(error) + u")" : QString())
            + u"\n");
        answer({std::nullopt, true});
    }

    void load()
    {
        secret_item_load_secret(
            SECRET_ITEM(item), cancellable(),
            [](GObject *, GAsyncResult *result, gpointer data) {
                auto *call = static_cast<ReadCall *>(data);
                GError *raw = nullptr;
                secret_item_load_secret_finish(SECRET_ITEM(call->item), result, &raw);
                const Error error(raw);
                // Failure is recognised by the item still having no secret, not by the result of
                // the load. It then reads as no token, with the locked flag unset.
                const Value value(secret_item_get_secret(SECRET_ITEM(call->item)));
                if (!value)
                    return call->answer({});
                // The secret is counted bytes rather than a terminated string, so a zero byte
                // inside it does not cut it short.
                gsize length = 0;
                const gchar *bytes = secret_value_get(value.get(), &length);
                QString token = decodeStrictUtf8(QByteArray(bytes, qsizetype(length)));
                // Not UTF-8, or an empty item: no token.
                call->answer({token.isEmpty() ? std::nullopt : std::optional(token), false});
            },
            this);
    }

    void unlock()
    {
        // The list borrows the item without a further reference; the call goes on owning it.
        GList *toUnlock = g_list_append(nullptr, item);
        secret_service_unlock(
            secrets.get(), toUnlock, cancellable(),
            [](GObject *source, GAsyncResult *result, gpointer data) {
                auto *call = static_cast<ReadCall *>(data);
                GList *unlocked = nullptr;
                GError *raw = nullptr;
                secret_service_unlock_finish(SECRET_SERVICE(source), result, &unlocked, &raw);
                const Error error(raw);
                // Judged by what came back, since a dismissed prompt need not give an error. This
                // must be read before the list is freed.
                const bool opened = unlocked != nullptr;
                g_list_free_full(unlocked, g_object_unref);
                if (!opened)
                    return call->lockedOut(error.get());
                call->load();
            },
            this);
        // Frees the links only: g_list_free_full() would drop the reference that load() and the
        // destructor still need.
        g_list_free(toUnlock);
    }
};

} // namespace

// The policy counts only once a locked item is found. If a locked item is read with OnItsOwn,
// OnItsOwn and ForTheUser in turn, and stays locked, the first read asks, the second is locked out
// without asking and the third asks again, which leaves unlockRequests at 2.
void SecretServiceStore::readKey(Unlock unlock, QObject *context, std::function<void(const Read &)> done)
{
    auto *call = new ReadCall(context, std::move(done), m_service, m_account, m_shared);
    call->policy = unlock;
    call->connect(
        [](Call<Read> *base) {
            base->search([](Call<Read> *base, Items items) {
                auto *call = static_cast<ReadCall *>(base);
                if (!items)
                    return call->answer({});
                // The list and its references go when this callback returns, so the item needs one
                // of its own for the steps after it.
                call->item = G_OBJECT(g_object_ref(items->data));
                if (!secret_item_get_locked(SECRET_ITEM(call->item)))
                    return call->load();
                // The application asks on its own once a launch; the user's commands may ask again.
                Shared &store = *call->store;
                const bool mayAsk =
                    call->policy == Unlock::ForTheUser || (call->policy == Unlock::OnItsOwn && !store.askedOnItsOwn);
                if (!mayAsk)
                    return call->lockedOut(nullptr);
                // Recorded before the answer is known, so a second automatic read cannot ask while
                // the first prompt is still open. A request made for the user does not use up the
                // automatic one.
                store.askedOnItsOwn = store.askedOnItsOwn || call->policy == Unlock::OnItsOwn;
                ++store.unlockRequests;
                log(QStringLiteral("keyring locked: asking to unlock it\n"));
                call->unlock();
            });
        },
        Read{});
}

void SecretServiceStore::saveKey(const QString &token, QObject *context, std::function<void(const Saved &)> done)
{
    struct SaveCall : Call<Saved>
    {
        SaveCall(QObject *context, std::function<void(const Saved &)> done, QByteArray service, QByteArray account,
                 std::shared_ptr<Shared> store, QByteArray token)
            : Call(context, std::move(done), std::move(service), std::move(account), std::move(store))
            , token(std::move(token))
        { }
        // The token's bytes are not left behind in freed memory.
        ~SaveCall() override { token.fill('\0'); }

        QByteArray token; // UTF-8
        SaveFacts facts;

        void look()
        {
            search([](Call<Saved> *base, Items items) {
                auto *call = static_cast<SaveCall *>(base);
                call->facts.foundAfter = bool(items);
                call->answer(saveVerdict(call->facts));
            });
        }
        void store()
        {
            const QByteArray label = "Tavlo Studio invite token (" + service + ")";
            const Value value(secret_value_new(token.constData(), token.size(), "text/plain"));
            secret_password_store_binary(
                tokenSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.get(), cancellable(),
                [](GObject *, GAsyncResult *result, gpointer data) {
                    auto *call = static_cast<SaveCall *>(data);
                    GError *raw = nullptr;
                    call->facts.stored = secret_password_store_finish(result, &raw);
                    const Error error(raw);
                    if (error) {
                        call->facts.storeError = describe(error.get());
                        return call->answer(saveVerdict(call->facts));
                    }
                    call->look();
                },
                this, "service", service.constData(), "account", account.constData(), nullptr);
        }
    };
    auto *call = new SaveCall(context, std::move(done), m_service, m_account, m_shared, token.toUtf8());
    call->facts.removing = token.isEmpty();
    call->connect(
        [](Call<Saved> *base) {
            auto *call = static_cast<SaveCall *>(base);
            secret_password_clear(
                tokenSchema(), call->cancellable(),
                [](GObject *, GAsyncResult *result, gpointer data) {
                    auto *call = static_cast<SaveCall *>(data);
                    GError *raw = nullptr;
                    secret_password_clear_finish(result, &raw);
                    const Error error(raw);
                    if (error) {
                        call->facts.clearError = describe(error.get());
                        return call->answer(saveVerdict(call->facts));
                    }
                    if (call->facts.removing)
                        return call->look();
                    call->store();
                },
                call, "service", call->service.constData(), "account", call->account.constData(), nullptr);
        },
        failedSave(kNoKeyring),
        [](Call<Saved> *call, const QString &why) {
            log(u"no Secret Service: " + why + u"\n");
            call->answer(failedSave(kNoKeyring));
        });
}

#endif // Q_OS_LINUX

std::unique_ptr<TokenStore> makeTokenStore([[maybe_unused]] const QString &service)
{
#ifdef Q_OS_LINUX
    return std::make_unique<SecretServiceStore>(service);
#else
    return nullptr;
#endif
}

} // namespace tavlo
