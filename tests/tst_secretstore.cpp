// The invite token in a real Secret Service: a gnome-keyring in a private D-Bus session with a
// throwaway home (isolated.sh keyring), never the user's own keyring.
#include "base/log.h"
#include "update/secretstore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "support/isolation.h"

using namespace tavlo;

namespace {

const QString kService = "studio.tavlo.test";

struct ToolResult
{
    int status;
    QByteArray out;
};

ToolResult secretTool(const QStringList &args, const QByteArray &input = {})
{
    QProcess tool;
    tool.start("secret-tool", args);
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(10'000);
    return {tool.exitCode(), tool.readAllStandardOutput()};
}

const QStringList kAttributes{"service", kService, "account", "HUB_INVITE_TOKEN"};

QString logText()
{
    QFile file(logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int itemCount()
{
    // secret-tool prints an item's path on standard output and its details on standard error.
    return int(secretTool(QStringList{"search", "--all"} + kAttributes).out.count("[/"));
}

} // namespace

// The store's answers come later; these wait for them, as a test may, and check that none
// came during the call itself.
template<class Answer, class Call> Answer await(Call call)
{
    QObject context;
    std::optional<Answer> answer;
    call(&context, [&](const Answer &given) { answer = given; });
    if (answer)
        qFatal("the store answered during the call");
    [&] { QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 10'000); }();
    return answer.value_or(Answer{});
}

class TestSecretStore : public QObject
{
    Q_OBJECT

    SecretServiceStore m_store{kService};

    TokenStore::Read read(TokenStore::Unlock unlock = TokenStore::Unlock::OnItsOwn)
    {
        return await<TokenStore::Read>([&](QObject *context, auto done) { m_store.readKey(unlock, context, done); });
    }
    std::optional<QString> readToken() { return read().token; }
    TokenStore::Presence presence()
    {
        return await<TokenStore::Presence>([&](QObject *context, auto done) { m_store.hasKey(context, done); });
    }
    TokenStore::Saved save(const QString &token)
    {
        return await<TokenStore::Saved>([&](QObject *context, auto done) { m_store.saveKey(token, context, done); });
    }

private Q_SLOTS:
    void initTestCase() { requireThrowawayHome(); }

    void init() { save({}); }

    void savedTokenReadsBackAndIsSharedWithSecretTool()
    {
        const QString token = "tök€n-✓ 42";
        save(token);
        QCOMPARE(readToken(), std::optional(token));
        QCOMPARE(QString::fromUtf8(secretTool(QStringList{"lookup"} + kAttributes).out), token);

        secretTool(QStringList{"store", "--label=from the command line"} + kAttributes, "typed elsewhere");
        QCOMPARE(readToken(), std::optional<QString>("typed elsewhere"));
    }

    // A store that goes while its calls are under way cancels them: no answer comes, and
    // nothing touches what it left behind.
    void callsOfAStoreThatIsGoneAnswerNothing()
    {
        save("kept");
        int answers = 0;
        QObject context;
        {
            SecretServiceStore store(kService);
            store.readKey(TokenStore::Unlock::OnItsOwn, &context, [&](const TokenStore::Read &) { ++answers; });
            store.hasKey(&context, [&](TokenStore::Presence) { ++answers; });
            store.saveKey("other", &context, [&](const TokenStore::Saved &) { ++answers; });
        }
        QTest::qWait(1000);
        QCOMPARE(answers, 0);
        QCOMPARE(readToken(), std::optional<QString>("kept")); // the save was cancelled before it stored
    }

    void everySaveLeavesOneItem()
    {
        save("first");
        save("second");
        QCOMPARE(itemCount(), 1);
        QCOMPARE(readToken(), std::optional<QString>("second"));
        save("  spaces kept  "); // only the dialog trims
        QCOMPARE(readToken(), std::optional<QString>("  spaces kept  "));
    }

    void emptySaveRemoves()
    {
        save("doomed");
        save({});
        QCOMPARE(readToken(), std::nullopt);
        QCOMPARE(itemCount(), 0);
        QCOMPARE(secretTool(QStringList{"lookup"} + kAttributes).status, 1);
    }

    void invalidUtf8ReadsAsNone()
    {
        secretTool(QStringList{"store", "--label=bad bytes"} + kAttributes, "ok\xff\xfe");
        QCOMPARE(itemCount(), 1);
        QCOMPARE(readToken(), std::nullopt);
    }

    void otherAccountsAreNotTouched()
    {
        secretTool({"store", "--label=other", "service", kService, "account", "SOMETHING_ELSE"}, "keep me");
        save("mine");
        save({});
        QCOMPARE(secretTool({"lookup", "service", kService, "account", "SOMETHING_ELSE"}).out, QByteArray("keep me"));
    }

    // libsecret keeps its connection for the life of the process, so the case without any
    // Secret Service runs in a child process of this test with a bus that does not exist.
    void savesReportSuccess()
    {
        QVERIFY(save("fine").ok);
        QCOMPARE(presence(), TokenStore::Presence::Stored);
        QVERIFY(save({}).ok);
        QCOMPARE(presence(), TokenStore::Presence::None);
    }

    // Last: it leaves the keyring locked. Unlocking needs a prompt, which cannot show here,
    // as it cannot on a desktop whose user dismisses it.
    void aLockedKeyringIsAskedToUnlockOnceOnItsOwn()
    {
        QVERIFY(save("kept").ok);
        QProcess lock;
        lock.start("dbus-send",
                   {"--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                    "org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/collection/login"});
        QVERIFY(lock.waitForFinished(10'000));
        QCOMPARE(lock.exitCode(), 0);
        QCOMPARE(secretTool(QStringList{"search"} + kAttributes).status, 0);

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(presence(), TokenStore::Presence::Locked); // found without unlocking: no prompt
        QVERIFY(timer.elapsed() < 1000);
        QCOMPARE(m_store.unlockRequests(), 0);

        // The application on its own asks once a launch; the user's commands may ask again.
        const TokenStore::Read first = read(TokenStore::Unlock::OnItsOwn);
        QCOMPARE(first.token, std::nullopt); // the unlock could not be answered
        QVERIFY(first.locked);
        QCOMPARE(m_store.unlockRequests(), 1);
        QVERIFY(read(TokenStore::Unlock::OnItsOwn).locked);
        QVERIFY(read(TokenStore::Unlock::Never).locked);
        QCOMPARE(m_store.unlockRequests(), 1);
        QVERIFY(read(TokenStore::Unlock::ForTheUser).locked);
        QCOMPARE(m_store.unlockRequests(), 2);
        QVERIFY(read(TokenStore::Unlock::OnItsOwn).locked); // the user's ask leaves the launch's spent
        QCOMPARE(m_store.unlockRequests(), 2);
        QVERIFY2(logText().contains("keyring locked: the invite token was not read"), qPrintable(logText()));

        const TokenStore::Saved saved = save("new");
        QVERIFY(!saved.ok);
        QVERIFY(!saved.reason.isEmpty());
    }

    void noSecretServiceReadsAsNoneQuickly()
    {
        if (qEnvironmentVariableIsSet("TAVLO_NO_BUS_CHILD")) {
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(readToken(), std::nullopt);
            QCOMPARE(presence(), TokenStore::Presence::None);
            const TokenStore::Saved saved = save("lost");
            QVERIFY(!saved.ok);
            QVERIFY2(saved.reason.contains("gnome-keyring") && saved.reason.contains("KWallet"),
                     qPrintable(saved.reason));
            QCOMPARE(readToken(), std::nullopt);
            QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
            return;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAVLO_NO_BUS_CHILD", "1");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"noSecretServiceReadsAsNoneQuickly"});
        QVERIFY(child.waitForFinished(20'000));
        QCOMPARE(child.exitCode(), 0);
    }

    // Where the system has no keyring store: the token in memory, answered later as a keyring
    // answers, and never to a context that is gone.
    void theMemoryStoreKeepsTheTokenForItsLife()
    {
        MemoryOnlyTokenStore memory;
        const auto readMemory = [&] {
            return await<TokenStore::Read>(
                [&](QObject *context, auto done) { memory.readKey(TokenStore::Unlock::ForTheUser, context, done); });
        };
        const auto presentInMemory = [&] {
            return await<TokenStore::Presence>([&](QObject *context, auto done) { memory.hasKey(context, done); });
        };
        QCOMPARE(readMemory().token, std::nullopt);
        QCOMPARE(presentInMemory(), TokenStore::Presence::None);
        QVERIFY(
            await<TokenStore::Saved>([&](QObject *context, auto done) { memory.saveKey("kept", context, done); }).ok);
        QCOMPARE(readMemory().token, std::optional<QString>("kept"));
        QVERIFY(!readMemory().locked);
        QCOMPARE(presentInMemory(), TokenStore::Presence::Stored);
        QCOMPARE(readToken(), std::nullopt); // nothing reached the keyring

        await<TokenStore::Saved>([&](QObject *context, auto done) { memory.saveKey({}, context, done); });
        QCOMPARE(readMemory().token, std::nullopt);
        QCOMPARE(presentInMemory(), TokenStore::Presence::None);

        int answers = 0;
        {
            QObject gone;
            memory.readKey(TokenStore::Unlock::Never, &gone, [&](const TokenStore::Read &) { ++answers; });
            memory.hasKey(&gone, [&](TokenStore::Presence) { ++answers; });
            memory.saveKey("late", &gone, [&](const TokenStore::Saved &) { ++answers; });
        }
        QCoreApplication::processEvents();
        QCOMPARE(answers, 0);
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
