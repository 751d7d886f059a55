#include "base/config.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "support/isolation.h"

using namespace tavlo;

class TestConfig : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_res;

    void writeAppJson(const QByteArray *content)
    {
        QFile::remove(m_res.filePath(QStringLiteral("app.json")));
        if (!content)
            return;
        QFile file(m_res.filePath(QStringLiteral("app.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*content);
    }

private Q_SLOTS:
    void initTestCase()
    {
        requireThrowawayHome();
        QCoreApplication::setOrganizationName(QStringLiteral("TavloStudio"));
        QCoreApplication::setApplicationName(QStringLiteral("TavloStudio"));
    }

    void cleanup() { QSettings().remove(QStringLiteral("hubUrl")); }

    void unusableAppJsonGivesDefaults_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("not JSON") << QByteArray("appVersion: 2") << true;
        QTest::newRow("an array") << QByteArray(R"([{"appVersion":"2.0.0"}])") << true;
        QTest::newRow("a bare string") << QByteArray(R"("2.0.0")") << true;
        QTest::newRow("members of the wrong type") << QByteArray(R"({"appVersion":2,"hubUrl":5})") << true;
        // clang-format on
    }
    void unusableAppJsonGivesDefaults()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        writeAppJson(exists ? &content : nullptr);
        if (!content.startsWith("{"))
            QVERIFY(appConfig(m_res.path()).isEmpty());
        QCOMPARE(appVersion(m_res.path()), QStringLiteral("0.0.0"));
        QCOMPARE(hubURL(m_res.path()), QString());
    }

    void configIsReadAtEveryUse()
    {
        const QByteArray first = R"({"appVersion":"1.2.3","hubUrl":"https://hub.example/"})";
        writeAppJson(&first);
        QCOMPARE(appVersion(m_res.path()), QStringLiteral("1.2.3"));
        QCOMPARE(hubURL(m_res.path()), QStringLiteral("https://hub.example/")); // the "/" is kept
        const QByteArray second = R"({"appVersion":"1.2.4"})";
        writeAppJson(&second);
        QCOMPARE(appVersion(m_res.path()), QStringLiteral("1.2.4"));
        QCOMPARE(hubURL(m_res.path()), QString());
    }

    void userDefaultTakesPrecedence_data()
    {
        // clang-format off
        QTest::addColumn<QVariant>("userDefault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no user default: app.json's") << QVariant() << QStringLiteral("https://file.example");
        QTest::newRow("user default wins") << QVariant(QStringLiteral(" https://mine.example ")) << QStringLiteral(" https://mine.example ");
        QTest::newRow("an empty user default wins too") << QVariant(QStringLiteral("")) << QString();
        // clang-format on
    }
    void userDefaultTakesPrecedence()
    {
        QFETCH(QVariant, userDefault);
        QFETCH(QString, expected);
        const QByteArray content = R"({"hubUrl":"https://file.example"})";
        writeAppJson(&content);
        if (userDefault.isValid())
            QSettings().setValue(QStringLiteral("hubUrl"), userDefault);
        QCOMPARE(hubURL(m_res.path()), expected);
    }

    void resourceDirectory()
    {
        QTemporaryDir exeDir;
        QCOMPARE(findResourceDir(exeDir.path()), QString()); // nothing there: no guess

        // Without app.json: its settings take their defaults, the resources are still found.
        QDir(exeDir.path()).mkpath(QStringLiteral("resources/tavlo"));
        QFile::link(QStringLiteral("/bin/true"), exeDir.filePath(QStringLiteral("resources/node")));
        QCOMPARE(findResourceDir(exeDir.path()), exeDir.filePath(QStringLiteral("resources")));

        qputenv("TAVLO_RESOURCES", "/opt/elsewhere");
        QCOMPARE(findResourceDir(exeDir.path()), QStringLiteral("/opt/elsewhere"));
        // A relative folder is made absolute: the server and the updater run in other folders.
        QDir::setCurrent(exeDir.path());
        qputenv("TAVLO_RESOURCES", "resources");
        QCOMPARE(findResourceDir(QStringLiteral("/nowhere")), exeDir.filePath(QStringLiteral("resources")));
        // Empty is unset: the resources next to the executable.
        qputenv("TAVLO_RESOURCES", "");
        QCOMPARE(findResourceDir(exeDir.path()), exeDir.filePath(QStringLiteral("resources")));
        qunsetenv("TAVLO_RESOURCES");
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
