// Update checks with a fixture updater, their outcomes, and the restarts for an update or a
// new token.
#include "app/studio.h"
#include "base/log.h"
#include "server/serversupervisor.h"
#include "support/fixtureresources.h"
#include "support/studiofixture.h"
#include "support/testmain.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace tavlo;
using namespace tavlo::test;
using namespace Qt::StringLiterals;

namespace {

const QJsonObject kIdleServer{{"listen", true}};
const QJsonObject kBusyServer{{"listen", true}, {"status", R"({"activeRun":{"id":7}})"}};

} // namespace

class TestUpdates : public QObject, private StudioFixture
{
    Q_OBJECT

    FakeDialogs &dialogs() { return m_fakes->dialogs; }

    // Runs one check and waits for its result to be handled.
    void check(bool manual, const QString &output)
    {
        setEnv("FIXTURE_UPDATER_CHECK", output);
        QSignalSpy handled(&studio(), &Studio::updateResultHandled);
        studio().checkForUpdate(manual);
        QVERIFY(handled.wait(10'000));
    }

    ServerSupervisor *server() { return studio().findChild<ServerSupervisor *>(); }

    void startServer(const QJsonObject &behaviour)
    {
        setServerBehaviour(behaviour);
        studio().start();
        QTRY_VERIFY_WITH_TIMEOUT(studio().url().has_value(), 10'000);
    }

private Q_SLOTS:
    void init()
    {
        setUpStudio();
        setEnv("FIXTURE_UPDATER_SLEEP_MS", QString());
        setEnv("FIXTURE_UPDATER_CHOOSE", uR"({"path":")" + m_res->res() + uR"(/tavlo","version":"1.0.0"})");
    }

    void cleanup() { tearDownStudio(); }

    void withoutTokenNothingRuns()
    {
        studio().checkForUpdate(false);
        QVERIFY(dialogs().shown.isEmpty());

        studio().checkForUpdate(true);
        QCOMPARE(dialogs().shown.size(), 1);
        QCOMPARE(dialogs().shown[0].title, "No invite token");
        QCOMPARE(dialogs().shown[0].text,
                 "Choose Invite Token… and paste the token you were sent. It is needed to get updates.");
        QCOMPARE(dialogs().shown[0].buttons, QStringList{"OK"});
        QTest::qWait(200);
        QVERIFY(verbsRun().isEmpty());
        QVERIFY(logText().isEmpty());
    }

    void tokenTravelsInTheEnvironmentOnly()
    {
        const QString token = u"tök-3n 42"_s;
        m_fakes->tokens.token = token;
        setEnv("TAVLO_HUB_TOKEN", "inherited, to be replaced");
        check(true, "checking…\n{\"status\":\"up-to-date\"}\n");
        setEnv("TAVLO_HUB_TOKEN", QString());

        const QList<QJsonObject> calls = readRecords(updaterRecord());
        QCOMPARE(calls.size(), 1);
        const Locations where = m_res->locations();
        QCOMPARE(calls[0]["argv"].toArray(),
                 (QJsonArray{"check", "--hub", "http://127.0.0.1:9", "--dir", where.supportDir, "--app",
                             where.appJson(), "--key", where.releaseKey()}));
        QCOMPARE(calls[0]["env"].toObject()["TAVLO_HUB_TOKEN"].toString(), token);
        for (const QJsonValue &arg : calls[0]["argv"].toArray())
            QVERIFY(!arg.toString().contains(token));
        QCOMPARE(logText(), "update check: checking…\n{\"status\":\"up-to-date\"}\n");
        QCOMPARE(dialogs().shown.value(0).title, "Up to date");
    }

    void emptyHubIsPassedAsAnEmptyArgument()
    {
        m_fakes->tokens.token = "t";
        m_res->writeAppJson(R"({"appVersion":"1.0.0"})");
        check(false, R"({"status":"up-to-date"})");
        QCOMPARE(readRecords(updaterRecord()).value(0)["argv"].toArray().at(2).toString(), QString(""));
    }

    void unreadableResultsAreErrors_data()
    {
        // clang-format off
        QTest::addColumn<QString>("output");
        QTest::newRow("last line an array") << "{\"status\":\"staged\"}\n[1]\n";
        QTest::newRow("last line free text") << "{\"status\":\"staged\"}\nTraceback\n";
        QTest::newRow("nothing at all") << "";
        // clang-format on
    }
    void unreadableResultsAreErrors()
    {
        QFETCH(QString, output);
        m_fakes->tokens.token = "t";
        check(true, output);
        QCOMPARE(dialogs().shown.size(), 1);
        QCOMPARE(dialogs().shown[0].title, "Could not check for updates");
        QCOMPARE(dialogs().shown[0].text, output); // the whole output is the reason
        QCOMPARE(studio().updateNote(), output);
        QVERIFY(!studio().updateReady());

        check(false, output); // an automatic failure clears the note quietly
        QCOMPARE(dialogs().shown.size(), 1);
        QCOMPARE(studio().updateNote(), QString());
    }

    void missingNodeIsAnError()
    {
        m_fakes->tokens.token = "t";
        QFile::remove(m_res->res() + "/node");
        QSignalSpy handled(&studio(), &Studio::updateResultHandled);
        studio().checkForUpdate(true);
        QVERIFY(handled.wait(5000));
        QCOMPARE(dialogs().shown.value(0).title, "Could not check for updates");
        QVERIFY(dialogs().shown.value(0).text.contains("No such file"));
        QVERIFY(logText().startsWith("update check: "));
    }

    void twoChecksAtOnceBothReport()
    {
        m_fakes->tokens.token = "t";
        setEnv("FIXTURE_UPDATER_SLEEP_MS", "400");
        setEnv("FIXTURE_UPDATER_CHECK", R"({"status":"staged","version":"2.0.0"})");
        QSignalSpy handled(&studio(), &Studio::updateResultHandled);
        studio().checkForUpdate(false);
        studio().checkForUpdate(true);
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 2, 10'000);
        QCOMPARE(verbsRun(), (QStringList{"check", "check"}));
    }

    void stagedStaysReadyThroughLaterResults()
    {
        m_fakes->tokens.token = "t";
        check(true, R"({"status":"staged","version":"2.0.0"})");
        QVERIFY(dialogs().shown.isEmpty()); // a staged update only shows in the bar
        QCOMPARE(studio().updateNote(), "Update 2.0.0 is ready.");
        QVERIFY(studio().updateReady());
        check(false, R"({"status":"up-to-date"})");
        QCOMPARE(studio().updateNote(), QString());
        QVERIFY(studio().updateReady());
        check(false, R"({"status":"unauthorized","reason":"Token refused."})");
        QCOMPARE(dialogs().shown.value(0).title, "No update"); // alerted even when automatic
        QCOMPARE(studio().updateNote(), "Token refused.");
    }

    void restartForUpdate_data()
    {
        // clang-format off
        QTest::addColumn<QJsonObject>("server");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("restarted");
        QTest::newRow("no run: no question") << kIdleServer << "" << true;
        QTest::newRow("active run, Restart") << kBusyServer << "Restart" << true;
        QTest::newRow("active run, Cancel") << kBusyServer << "Cancel" << false;
        // clang-format on
    }
    void restartForUpdate()
    {
        QFETCH(QJsonObject, server);
        QFETCH(QString, answer);
        QFETCH(bool, restarted);
        m_fakes->tokens.token = "t";
        check(false, R"({"status":"staged","version":"2.0.0"})");
        startServer(server);
        const qint64 before = serverPid();
        if (!answer.isEmpty())
            dialogs().answer(answer);

        QSignalSpy started(this->server(), &ServerSupervisor::launched);
        studio().restartForUpdate();
        if (restarted)
            QVERIFY(started.wait(10'000));
        else
            QTRY_COMPARE(dialogs().shown.size(), 1);
        QCOMPARE(dialogs().shown.size(), answer.isEmpty() ? 0 : 1);
        if (!answer.isEmpty()) {
            QCOMPARE(dialogs().shown[0].title, "A test is running");
            QCOMPARE(dialogs().shown[0].text, "Updating restarts Studio and ends the run. Continue?");
            QCOMPARE(dialogs().shown[0].buttons, (QStringList{"Restart", "Cancel"}));
        }
        QCOMPARE(started.count(), restarted ? 1 : 0);
        QCOMPARE(studio().updateReady(), !restarted);
        QCOMPARE(studio().updateNote(), restarted ? QString() : "Update 2.0.0 is ready.");
        if (!restarted)
            QCOMPARE(serverPid(), before);
        QCOMPARE(verbsRun().count("choose"), restarted ? 2 : 1); // a restart chooses the bundle anew
    }

    void setTokenCancelChangesNothing()
    {
        m_fakes->tokens.token = "old";
        dialogs().answerToken(std::nullopt);
        studio().setToken();
        QCOMPARE(m_fakes->tokens.token, std::optional<QString>("old"));
        QVERIFY(m_fakes->tokens.saves.isEmpty());
    }

    void setTokenSavesTrimmedRestartsAndChecks()
    {
        startServer(kIdleServer);
        dialogs().answerToken(" \n new-token \t\r\n");
        setEnv("FIXTURE_UPDATER_CHECK", R"({"status":"up-to-date"})");
        QSignalSpy started(server(), &ServerSupervisor::launched);
        QSignalSpy handled(&studio(), &Studio::updateResultHandled);
        studio().setToken();
        QCOMPARE(m_fakes->tokens.saves, QStringList{"new-token"});
        QVERIFY(handled.wait(10'000));
        QTRY_COMPARE(started.count(), 1);
        QCOMPARE(dialogs().shown.value(0).title, "Up to date"); // the check that follows is manual
    }

    void setTokenDuringARunCanKeepTheServer()
    {
        startServer(kBusyServer);
        const qint64 before = serverPid();
        dialogs().answerToken("new-token");
        dialogs().answer("Cancel");
        studio().setToken();
        QCOMPARE(m_fakes->tokens.token, std::optional<QString>("new-token")); // saved before the question
        QTRY_COMPARE(dialogs().shown.size(), 1);
        QCOMPARE(dialogs().shown.value(0).text, "Applying the token restarts Studio and ends the run. Continue?");
        QCOMPARE(serverPid(), before);
        QTest::qWait(200);
        QVERIFY(!verbsRun().contains("check"));
    }

    void aTokenTheKeyringRefusesIsSaidAndChangesNothing()
    {
        startServer(kIdleServer);
        const qint64 before = serverPid();
        m_fakes->tokens.refusal = "The keyring did not keep it: it is locked.";
        dialogs().answerToken("new-token");
        studio().setToken();
        QCOMPARE(dialogs().shown.size(), 1);
        QCOMPARE(dialogs().shown[0].title, "Could not save the invite token");
        QCOMPARE(dialogs().shown[0].text, "The keyring did not keep it: it is locked.");
        QVERIFY(logText().contains("invite token not saved: The keyring did not keep it: it is locked.\n"));
        QTest::qWait(300);
        QCOMPARE(serverPid(), before); // nothing restarted
        QVERIFY(!verbsRun().contains("check"));
    }

    void emptyTokenRemovesItAndTheCheckSaysSo()
    {
        m_fakes->tokens.token = "old";
        startServer(kIdleServer);
        dialogs().answerToken(" \n ");
        studio().setToken();
        QVERIFY(!m_fakes->tokens.token);
        QTRY_COMPARE(dialogs().shown.size(), 1);
        QCOMPARE(dialogs().shown.value(0).title, "No invite token");
    }
};

TAVLO_GUI_TEST_MAIN(TestUpdates)
#include "tst_updates.moc"
