/*
 * Checks childEnv, which builds a child process's environment from an inherited one, a set of
 * locations, an optional token and a hub address. Both tests start from the same outdated parent
 * environment, so replaced, kept and removed variables can be told apart. The first covers values
 * that follow from the locations, the second a pair that is set or dropped together. No process is
 * started.
 */
#include "server/childenv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace tavlo;

class TestChildEnv : public QObject
{
    Q_OBJECT

    const Locations where{.res = QStringLiteral("/app/res"), .home = QStringLiteral("/home/u"), .supportDir = {}};

    // Variables that childEnv must replace or drop hold an old value here, so merely passing them
    // through fails a test. LANG stands for those handed on unchanged.
    static QProcessEnvironment inherited()
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/home/u/bin:/usr/bin"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        env.insert(QStringLiteral("SIM_POOL_BIN"), QStringLiteral("/old/pool"));
        env.insert(QStringLiteral("TAVLO_AD"), QStringLiteral("old"));
        env.insert(QStringLiteral("ORVANE_API_KEY"), QStringLiteral("inherited-key"));
        env.insert(QStringLiteral("ORVANE_BASE_URL"), QStringLiteral("https://inherited"));
        return env;
    }

private Q_SLOTS:
    void fixedVariables()
    {
        const QProcessEnvironment env = childEnv(inherited(), where, std::nullopt, QString());
        QCOMPARE(env.value(QStringLiteral("PATH")),
                 QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin"));
        QCOMPARE(env.value(QStringLiteral("SIM_POOL_BIN")), QStringLiteral("/app/res/sim-pool"));
        QCOMPARE(env.value(QStringLiteral("LANG")), QStringLiteral("de_DE.UTF-8"));

        // Compact JSON of two strings, node first, then the script in the built-in bundle.
        const QString ad = env.value(QStringLiteral("TAVLO_AD"));
        QVERIFY(!ad.contains(u' ') && !ad.contains(u'\n'));
        const QJsonDocument doc = QJsonDocument::fromJson(ad.toUtf8());
        QCOMPARE(doc.array(),
                 (QJsonArray{QStringLiteral("/app/res/node"),
                             QStringLiteral("/app/res/tavlo/node_modules/agent-device/bin/agent-device.mjs")}));
        // Six variables go in and the two ORVANE ones are dropped for want of a token, leaving
        // PATH, SIM_POOL_BIN, TAVLO_AD and LANG. The count also shows that nothing else was added.
        QCOMPARE(env.keys().size(), inherited().keys().size() - 2);
    }

    void hubVariablesGoTogether_data()
    {
        // clang-format off
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QString>("hub");
        QTest::addColumn<QString>("apiKey"); // null: the variable is absent
        QTest::addColumn<QString>("baseUrl");
        QTest::newRow("no token: inherited values removed") << std::optional<QString>() << "https://hub" << QString() << QString();
        QTest::newRow("token, empty hub: neither") << std::optional<QString>(QStringLiteral("t0k")) << "" << QString() << QString();
        QTest::newRow("token and hub: both")
            << std::optional<QString>(QStringLiteral(" t0k ")) << "https://hub.example" << " t0k " << "https://hub.example/orvane";
        // The suffix is appended to the hub as given, so the hub's own slash makes two.
        QTest::newRow("hub ending in a slash keeps it")
            << std::optional<QString>(QStringLiteral("t")) << "https://hub/" << "t" << "https://hub//orvane";
        // clang-format on
    }
    void hubVariablesGoTogether()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(QString, hub);
        QFETCH(QString, apiKey);
        QFETCH(QString, baseUrl);
        const QProcessEnvironment env = childEnv(inherited(), where, token, hub);
        // Presence is checked apart from the value because QCOMPARE takes a null and an empty
        // QString as equal: a variable set to nothing would pass the value comparison alone.
        QCOMPARE(env.contains(QStringLiteral("ORVANE_API_KEY")), !apiKey.isNull());
        QCOMPARE(env.contains(QStringLiteral("ORVANE_BASE_URL")), !baseUrl.isNull());
        QCOMPARE(env.value(QStringLiteral("ORVANE_API_KEY"), QString()), apiKey);
        QCOMPARE(env.value(QStringLiteral("ORVANE_BASE_URL"), QString()), baseUrl);
    }
};

QTEST_APPLESS_MAIN(TestChildEnv)
#include "tst_childenv.moc"
