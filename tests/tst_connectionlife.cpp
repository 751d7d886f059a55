// The connection to a host as one decision: each input in each stage as a table, what users'
// hosts and answers do to it, and long seeded random sequences that must keep the rules.

#include "server/connectionlife.h"
#include "server/hostconnection.h"

#include <QRandomGenerator>
#include <QTest>

using namespace tavlo;
using E = ConnectionEffect;
using I = ConnectionInput;
using S = ConnectionStage;

Q_DECLARE_METATYPE(ConnectionStage)
Q_DECLARE_METATYPE(ConnectionInput)
Q_DECLARE_METATYPE(HostProblem)

namespace {

HostEvent stateEvent(StudioState state = StudioState::Running, int port = 4100, qint64 pid = 77)
{
    HostEvent event;
    event.kind = HostEvent::State;
    event.protocol = kHostProtocol;
    event.hostVersion = u"1.2.0"_qs;
    event.state = {.state = state,
                   .version = u"2.0.0"_qs,
                   .port = state == StudioState::Running ? port : 0,
                   .pid = state == StudioState::Running ? pid : 0};
    return event;
}

HostEvent eventOf(HostEvent::Kind kind, const QString &text = {})
{
    HostEvent event;
    event.kind = kind;
    event.text = text;
    if (kind == HostEvent::Run)
        event.run = RunStatus{.state = RunState::Active};
    return event;
}

ConnectionInput ended(HostProblem problem, int status = 255, LossReason reason = LossReason::Other,
                      const QString &said = {})
{
    return {.kind = I::SshEnded, .status = status, .problem = problem, .reason = reason, .text = said};
}

ConnectionInput open(int lastPort = 0, qint64 lastPid = 0)
{
    return {.kind = I::Open, .port = lastPort, .localPort = 0, .pid = lastPid, .text = u"2.0.0"_qs};
}

struct Run
{
    ConnectionLife state;
    QList<ConnectionEffect> effects;
    QStringList log;
    ConnectionStep last;

    Run &operator<<(const ConnectionInput &input)
    {
        last = connectionNext(state, input);
        state = last.state;
        effects = last.effects;
        log << last.log;
        return *this;
    }
};

Run fresh()
{
    Run run;
    run.state.host = u"buildhost"_qs;
    return run;
}

// A connection in `stage`, as the shell's reports bring it there.
Run inStage(ConnectionStage stage)
{
    Run run = fresh();
    if (stage == S::Idle)
        return run;
    run << open();
    if (stage == S::Connecting)
        return run;
    if (stage == S::Failed)
        return run << ended(HostProblem::KeyRefused);
    run << I{.kind = I::FirstLine, .event = stateEvent()} << I{.kind = I::ForwardMade, .port = 4100, .localPort = 5100};
    if (stage == S::Connected)
        return run;
    return run << ended(HostProblem::Unreachable, 255, LossReason::Closed);
}

} // namespace

class TestConnectionLife : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stages_data()
    {
        QTest::addColumn<ConnectionStage>("stage");
        QTest::addColumn<ConnectionInput>("input");
        QTest::addColumn<ConnectionStage>("after");
        QTest::addColumn<QList<ConnectionEffect>>("effects");
        using L = QList<ConnectionEffect>;
        const I first{.kind = I::FirstLine, .event = stateEvent()};
        const I made{.kind = I::ForwardMade, .port = 4100, .localPort = 5100};
        const I refused{.kind = I::ForwardRefused, .port = 4100, .text = u"administratively prohibited"_qs};
        const I silence{.kind = I::Silence, .status = 10};
        const I timeUp{.kind = I::TimeUp, .status = 15};
        const I close{I::Close};
        const I retryDue{I::RetryDue};
        const I retryNow{I::RetryNow};

        QTest::newRow("idle: open") << S::Idle << open() << S::Connecting << L{E::StartSsh, E::TellConnecting};
        QTest::newRow("idle: close") << S::Idle << close << S::Idle << L{E::TellClosed};
        QTest::newRow("idle: a retry due") << S::Idle << retryDue << S::Idle << L{};
        QTest::newRow("idle: retry now") << S::Idle << retryNow << S::Idle << L{};

        QTest::newRow("connecting: logged in, nothing known")
            << S::Connecting << I{I::LoggedIn} << S::Connecting << L{};
        QTest::newRow("connecting: the first line, its port")
            << S::Connecting << first << S::Connecting << L{E::AskForward};
        QTest::newRow("connecting: the first line, stopped")
            << S::Connecting << I{.kind = I::FirstLine, .event = stateEvent(StudioState::Stopped)} << S::Connected
            << L{E::KeepLastStudio, E::TellState};
        QTest::newRow("connecting: another protocol") << S::Connecting
                                                      << I{.kind = I::FirstLine,
                                                           .event =
                                                               [] {
                                                                   HostEvent e = stateEvent();
                                                                   e.protocol = 99;
                                                                   return e;
                                                               }()}
                                                      << S::Failed << L{E::EndSsh, E::TellFailed};
        QTest::newRow("connecting: a beat") << S::Connecting << I{I::Beat} << S::Connecting << L{};
        QTest::newRow("connecting: silence") << S::Connecting << silence << S::Connecting << L{};
        QTest::newRow("connecting: its time is up")
            << S::Connecting << timeUp << S::Failed << L{E::EndSsh, E::TellFailed};
        QTest::newRow("connecting: the keys refused")
            << S::Connecting << ended(HostProblem::KeyRefused) << S::Failed << L{E::TellFailed};
        QTest::newRow("connecting: cancelled")
            << S::Connecting << I{I::PromptCancelled} << S::Failed << L{E::EndSsh, E::TellFailed};
        QTest::newRow("connecting: close") << S::Connecting << close << S::Idle << L{E::EndSsh};
        QTest::newRow("connecting: open again")
            << S::Connecting << open() << S::Connecting << L{E::EndSsh, E::StartSsh, E::TellConnecting};
        QTest::newRow("connecting: retry now") << S::Connecting << retryNow << S::Connecting << L{};

        QTest::newRow("connected: a state") << S::Connected << I{.kind = I::Line, .event = stateEvent()} << S::Connected
                                            << L{E::KeepLastStudio, E::TellState};
        QTest::newRow("connected: the studio moved")
            << S::Connected << I{.kind = I::Line, .event = stateEvent(StudioState::Running, 4200)} << S::Connected
            << L{E::AskForward};
        QTest::newRow("connected: a run")
            << S::Connected << I{.kind = I::Line, .event = eventOf(HostEvent::Run)} << S::Connected << L{E::TellEvent};
        QTest::newRow("connected: the host program ends")
            << S::Connected << I{.kind = I::Line, .event = eventOf(HostEvent::Ending, u"stopped"_qs)} << S::Failed
            << L{E::ForgetLastStudio, E::EndSsh, E::TellState};
        QTest::newRow("connected: silence") << S::Connected << silence << S::Connected << L{E::KillSsh};
        QTest::newRow("connected: its time is not its own") << S::Connected << timeUp << S::Connected << L{};
        QTest::newRow("connected: ssh ends")
            << S::Connected << ended(HostProblem::Unreachable) << S::Lost << L{E::ScheduleRetry, E::TellLost};
        QTest::newRow("connected: the supervisor went")
            << S::Connected << I{I::SupervisorEnded} << S::Failed << L{E::ForgetLastStudio, E::EndSsh, E::TellFailed};
        QTest::newRow("connected: the forward refused at its use")
            << S::Connected << refused << S::Failed << L{E::EndSsh, E::TellFailed};
        QTest::newRow("connected: the attach's output ended")
            << S::Connected << I{I::OutputEnded} << S::Connected << L{E::KillSsh};
        QTest::newRow("connected: close") << S::Connected << close << S::Idle << L{E::EndSsh};
        QTest::newRow("connected: a forward made late") << S::Connected << made << S::Connected << L{};

        QTest::newRow("lost: the retry due") << S::Lost << retryDue << S::Lost << L{E::StartSsh, E::TellLost};
        QTest::newRow("lost: retry now") << S::Lost << retryNow << S::Lost << L{E::StartSsh, E::TellLost};
        QTest::newRow("lost: close") << S::Lost << close << S::Idle << L{E::TellClosed};
        QTest::newRow("lost: a line from no ssh") << S::Lost << first << S::Lost << L{};

        QTest::newRow("failed: retry now, never connected") << S::Failed << retryNow << S::Failed << L{};
        QTest::newRow("failed: a retry due") << S::Failed << retryDue << S::Failed << L{};
        QTest::newRow("failed: open") << S::Failed << open() << S::Connecting << L{E::StartSsh, E::TellConnecting};
        QTest::newRow("failed: close") << S::Failed << close << S::Idle << L{E::TellClosed};
    }
    void stages()
    {
        QFETCH(ConnectionStage, stage);
        QFETCH(ConnectionInput, input);
        Run run = inStage(stage);
        QCOMPARE(run.state.stage, stage);
        run << input;
        QTEST(run.state.stage, "after");
        QTEST(run.effects, "effects");
    }

    // A try after a loss: retried while the network or the host may come back, ever more slowly
    // while the host refuses; what needs the user (a changed key, a prompt asked) is not.
    void triesAfterALoss_data()
    {
        QTest::addColumn<ConnectionInput>("end");
        QTest::addColumn<bool>("prompted");
        QTest::addColumn<ConnectionStage>("after");
        QTest::addColumn<QString>("lossText");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("no answer") << ended(HostProblem::TimedOut, 255, LossReason::NoAnswer) << false << S::Lost
                                   << "buildhost does not answer" << 500;
        QTest::newRow("refused") << ended(HostProblem::Unreachable, 255, LossReason::Refused) << false << S::Lost
                                 << "connection refused" << 500;
        QTest::newRow("the host program gone")
            << ended(HostProblem::NoHostProgram, 127, LossReason::NoHostProgram) << false << S::Lost
            << "the host program was not found on buildhost" << 500;
        QTest::newRow("a changed key") << ended(HostProblem::HostKeyChanged) << false << S::Failed << "" << 0;
        QTest::newRow("the user was asked")
            << ended(HostProblem::KeyRefused, 255, LossReason::KeyRefused) << true << S::Failed << "" << 0;
    }
    void triesAfterALoss()
    {
        QFETCH(ConnectionInput, end);
        QFETCH(bool, prompted);
        Run run = inStage(S::Lost);
        run << I{I::RetryDue};
        QCOMPARE(run.effects, (QList<ConnectionEffect>{E::StartSsh, E::TellLost}));
        if (prompted)
            run << I{.kind = I::PromptAsked, .login = LoginKind::Secret, .text = u"Password: "_qs};
        run << end;
        QTEST(run.state.stage, "after");
        QFETCH(ConnectionStage, after);
        if (after == S::Lost) {
            QTEST(run.state.lossText, "lossText");
            QTEST(int(run.last.pause.count()), "pauseMs");
            QVERIFY(run.effects.contains(E::ScheduleRetry));
        } else {
            QVERIFY(!run.effects.contains(E::ScheduleRetry));
            // Retry Now does not try what needs the user either.
            run << I{I::RetryNow};
            QCOMPARE(run.state.stage, S::Failed);
        }
    }

    // At login the studio's last port is forwarded and the studio presumed where it ran; the
    // first line confirms it, and ssh's end or the shell's "not found" ends it.
    void aPresumptionEnds_data()
    {
        QTest::addColumn<QList<ConnectionInput>>("inputs");
        QTest::addColumn<ConnectionStage>("after");
        QTest::addColumn<HostProblem>("problem");
        QTest::newRow("confirmed") << QList<I>{{.kind = I::FirstLine, .event = stateEvent()}} << S::Connected
                                   << HostProblem::None;
        QTest::newRow("ssh ends") << QList<I>{ended(HostProblem::Unreachable, 255, LossReason::Closed)} << S::Failed
                                  << HostProblem::Unreachable;
        // The host program is no longer found (another alias, a PATH changed): the same problem
        // as at a first connection, at once, not after the connection's silence.
        QTest::newRow("the host program not found")
            << QList<I>{{I::CommandNotFound},
                        ended(HostProblem::Failed, 255, LossReason::Other,
                              u"bash: line 1: tavlo-studio-host: command not found"_qs)}
            << S::Failed << HostProblem::NoHostProgram;
    }
    void aPresumptionEnds()
    {
        QFETCH(QList<ConnectionInput>, inputs);
        Run run = fresh();
        run << open(4100, 77) << I{I::LoggedIn};
        QCOMPARE(run.effects, (QList<ConnectionEffect>{E::AskForward}));
        run << I{.kind = I::ForwardMade, .port = 4100, .localPort = 5100};
        QVERIFY(run.state.presumedFrom);
        QCOMPARE(run.state.stage, S::Connected);
        QVERIFY(run.effects.contains(E::TellState));
        QVERIFY(!run.effects.contains(E::Send)); // a presumed studio has not said which token it has
        for (const ConnectionInput &input : std::as_const(inputs)) {
            run << input;
            if (input.kind == I::CommandNotFound)
                QCOMPARE(run.effects, (QList<ConnectionEffect>{E::KillSsh}));
        }
        QVERIFY(!run.state.presumedFrom);
        QTEST(run.state.stage, "after");
        QTEST(run.state.problem, "problem");
        // The log names the host program's version once it said it, never an empty one.
        QVERIFY2(!run.log.join(u'\n').contains(u"(host program )"), qPrintable(run.log.join(u'\n')));
        if (run.state.stage == S::Connected)
            QVERIFY2(run.log.join(u'\n').contains(u"connected to buildhost (host program 1.2.0)"),
                     qPrintable(run.log.join(u'\n')));
    }

    // What users' hosts and answers end a first connection with.
    void problemsAtAFirstConnection_data()
    {
        QTest::addColumn<QList<ConnectionInput>>("inputs");
        QTest::addColumn<HostProblem>("problem");
        QTest::addColumn<QString>("detail");
        const I typed{
            .kind = I::PromptAsked, .login = LoginKind::Secret, .text = u"Enter passphrase for key '/k': "_qs};
        QTest::newRow("keys refused, nothing typed")
            << QList<I>{ended(HostProblem::KeyRefused)} << HostProblem::KeyRefused << "";
        QTest::newRow("a passphrase typed wrong")
            << QList<I>{typed, {I::PromptAnswered}, typed, {I::PromptAnswered}, ended(HostProblem::KeyRefused)}
            << HostProblem::AnswerRefused << "";
        QTest::newRow("a touch only") << QList<I>{{.kind = I::PromptAsked, .login = LoginKind::Presence},
                                                  ended(HostProblem::KeyRefused)}
                                      << HostProblem::KeyRefused << "";
        QTest::newRow("a command that ends at once")
            << QList<I>{ended(HostProblem::CommandEnded, 3, LossReason::Other, u"no build tools here"_qs)}
            << HostProblem::CommandEnded << "no build tools here";
        QTest::newRow("a line too long") << QList<I>{{.kind = I::Unfit,
                                                      .problem = HostProblem::LineTooLong,
                                                      .text = u"65536 bytes without a line end"_qs}}
                                         << HostProblem::LineTooLong << "65536 bytes without a line end";
        QTest::newRow("a server that forwards nothing")
            << QList<I>{{.kind = I::FirstLine, .event = stateEvent()},
                        {.kind = I::ForwardMade, .port = 4100, .localPort = 5100},
                        {.kind = I::ForwardRefused,
                         .port = 4100,
                         .text = u"channel 3: open failed: administratively prohibited: open failed"_qs}}
            << HostProblem::ForwardRefused << "channel 3: open failed: administratively prohibited: open failed";
    }
    void problemsAtAFirstConnection()
    {
        QFETCH(QList<ConnectionInput>, inputs);
        Run run = fresh();
        run << open();
        for (const ConnectionInput &input : std::as_const(inputs))
            run << input;
        QCOMPARE(run.state.stage, S::Failed);
        QTEST(run.state.problem, "problem");
        QTEST(run.state.problemDetail, "detail");
        if (run.state.problem == HostProblem::AnswerRefused)
            QCOMPARE(run.state.answered, LoginAnswer::Passphrase);
        if (run.state.problem == HostProblem::CommandEnded)
            QCOMPARE(run.state.exitStatus, 3);
    }

    // A link that hangs is told with its reason from the first moment, and each try's log says
    // why it failed, even when ssh said nothing.
    void aHungLinkSaysWhy()
    {
        Run run = inStage(S::Connected);
        run << I{.kind = I::Silence, .status = 10} << ended(HostProblem::Failed);
        QCOMPARE(run.state.stage, S::Lost);
        QCOMPARE(run.state.lossText, u"buildhost does not answer"_qs);
        run << I{I::RetryDue} << I{.kind = I::TimeUp, .status = 2};
        QCOMPARE(run.effects, (QList<ConnectionEffect>{E::KillSsh}));
        run << ended(HostProblem::Failed);
        QCOMPARE(run.log.constLast(), u"buildhost: buildhost does not answer; the next try in 500 ms"_qs);
    }

    // What ssh's end says, and the window's ssh as a user's configuration meets it.
    void sshEnds_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("errors");
        QTest::addColumn<HostProblem>("problem");
        QTest::newRow("the command ended") << 3 << QByteArray("no build tools here\n") << HostProblem::CommandEnded;
        QTest::newRow("the command ended well, at once") << 0 << QByteArray() << HostProblem::CommandEnded;
        QTest::newRow("not found") << 127 << QByteArray("bash: line 1: tavlo-studio-host: command not found\n")
                                   << HostProblem::NoHostProgram;
        QTest::newRow("ssh's own") << 255 << QByteArray("ssh: connect to host h port 22: Connection refused\r\n")
                                   << HostProblem::Unreachable;
    }
    void sshEnds()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, errors);
        QTEST(sshProblem(status, errors), "problem");
    }
    void commandNotFound_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("errors");
        QTest::addColumn<bool>("notFound");
        QTest::newRow("bash") << "tavlo-studio-host"
                              << QByteArray("bash: line 1: tavlo-studio-host: command not found\n") << true;
        QTest::newRow("dash") << "/opt/t/tavlo-studio-host"
                              << QByteArray("sh: 1: /opt/t/tavlo-studio-host: not found\n") << true;
        QTest::newRow("a path") << "/opt/t/tavlo-studio-host"
                                << QByteArray("bash: /opt/t/tavlo-studio-host: No such file or directory\n") << true;
        QTest::newRow("a PATH given") << "PATH=/x:$PATH tavlo-wrapped"
                                      << QByteArray("bash: line 1: tavlo-wrapped: command not found\n") << true;
        QTest::newRow("a greeting's own")
            << "tavlo-studio-host" << QByteArray("bash: fortune: command not found\n") << false;
    }
    void commandNotFound()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, errors);
        QTEST(tavlo::commandNotFound(command, errors), "notFound");
    }
    void theAttachOverridesTheConfiguration()
    {
        const QStringList arguments =
            attachArguments({.destination = u"buildhost"_qs, .command = u"tavlo-studio-host"_qs}, u"/tmp/c"_qs,
                            std::chrono::seconds(15), std::chrono::seconds(5));
        for (const char *option : {"RemoteCommand=none", "RequestTTY=no", "ForwardAgent=no", "ForwardX11=no"})
            QVERIFY2(arguments.contains(QLatin1String(option)), option);
        QCOMPARE(arguments.constLast(), u"tavlo-studio-host attach"_qs);
    }

    // Random reports and requests, as the shell can bring them: after each step the rules hold.
    // The seed is printed; TAVLO_SEED replays one.
    void randomSequencesKeepTheRules()
    {
        const quint32 seed = qEnvironmentVariableIsSet("TAVLO_SEED") ? qEnvironmentVariable("TAVLO_SEED").toUInt()
                                                                     : QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        const I::Kind kinds[] = {I::Open,
                                 I::LoggedIn,
                                 I::ForwardMade,
                                 I::ForwardRefused,
                                 I::FirstLine,
                                 I::Line,
                                 I::Unfit,
                                 I::Beat,
                                 I::Silence,
                                 I::TimeUp,
                                 I::OutputEnded,
                                 I::SshEnded,
                                 I::SupervisorEnded,
                                 I::CommandNotFound,
                                 I::PromptAsked,
                                 I::PromptAnswered,
                                 I::PromptCancelled,
                                 I::RetryDue,
                                 I::RetryNow,
                                 I::Close,
                                 I::Token};
        const HostProblem problems[] = {
            HostProblem::Unreachable,   HostProblem::TimedOut, HostProblem::KeyRefused,  HostProblem::HostKeyChanged,
            HostProblem::NoHostProgram, HostProblem::Failed,   HostProblem::CommandEnded};
        for (int sequence = 0; sequence < 300; ++sequence) {
            Run run = fresh();
            int processes = 0; // the attach's ssh processes of this connection's that run
            bool retryTimer = false;
            for (int i = 0; i < 80; ++i) {
                const QString where = QStringLiteral("seed %1, sequence %2, step %3").arg(seed).arg(sequence).arg(i);
                I input{kinds[random.bounded(int(std::size(kinds)))]};
                const ConnectionLife &s = run.state;
                // The shell reports only what can happen.
                if ((input.kind == I::SshEnded || input.kind == I::OutputEnded) && processes == 0)
                    continue;
                if (input.kind == I::RetryDue && !retryTimer)
                    continue;
                if (input.kind == I::Open)
                    input = open(random.bounded(2) ? 4100 : 0, 77);
                if (input.kind == I::ForwardMade || input.kind == I::ForwardRefused) {
                    if (s.askedPort == 0 && (input.kind == I::ForwardMade || s.forwardedPort == 0))
                        continue;
                    input.port = s.askedPort != 0 ? s.askedPort : s.forwardedPort;
                    input.localPort = 5100;
                }
                if (input.kind == I::FirstLine || input.kind == I::Line)
                    input.event = stateEvent(random.bounded(2) ? StudioState::Running : StudioState::Stopped,
                                             random.bounded(2) ? 4100 : 4200);
                if (input.kind == I::SshEnded)
                    input = ended(problems[random.bounded(int(std::size(problems)))], 255,
                                  LossReason(random.bounded(int(LossReason::Other) + 1)));
                if (input.kind == I::PromptAsked)
                    input.login = LoginKind(random.bounded(3));
                if (input.kind == I::Token)
                    input.token = u"tok"_qs;
                const ConnectionLife before = run.state;
                run << input;
                const ConnectionLife &after = run.state;
                for (ConnectionEffect effect : run.effects) {
                    if (effect == E::EndSsh && !after.closing)
                        processes = 0; // no longer the connection's
                    if (effect == E::StartSsh) {
                        // Never two ssh processes for one connection.
                        QVERIFY2(processes == 0, qPrintable(where));
                        processes = 1;
                        retryTimer = false;
                    }
                    if (effect == E::ScheduleRetry)
                        retryTimer = true;
                }
                if (input.kind == I::SshEnded)
                    processes = 0;
                QVERIFY2(after.sshRuns == (processes == 1), qPrintable(where));
                // Never Connected before a first line or a presumption.
                if (after.stage == S::Connected)
                    QVERIFY2(after.firstLine || after.presumedFrom, qPrintable(where));
                // A presumption ends at the first line or at ssh's end.
                if ((input.kind == I::SshEnded || (input.kind == I::FirstLine && after.firstLine))
                    && before.presumedFrom)
                    QVERIFY2(!after.presumedFrom, qPrintable(where));
                if (after.presumedFrom)
                    QVERIFY2(after.sshRuns && !after.firstLine, qPrintable(where));
                // A loss is retried unless a problem needs the user.
                if (input.kind == I::SshEnded && before.stage == S::Connected && !before.presumedFrom)
                    QVERIFY2(after.stage == S::Lost && run.effects.contains(E::ScheduleRetry), qPrintable(where));
                if (input.kind == I::SshEnded && before.stage == S::Lost) {
                    HostProblem problem = before.notFound ? HostProblem::NoHostProgram
                        : before.timedOut                 ? HostProblem::TimedOut
                                                          : input.problem;
                    if (problem == HostProblem::KeyRefused && before.answered)
                        problem = HostProblem::AnswerRefused;
                    const bool retried = retriedAfterLoss(problem) && !before.promptedAfterLoss;
                    QVERIFY2(after.stage == (retried ? S::Lost : S::Failed), qPrintable(where));
                    QCOMPARE(run.effects.contains(E::ScheduleRetry), retried);
                }
                // Close ends everything: nothing starts until the next open.
                if (before.stage == S::Idle && input.kind != I::Open)
                    QVERIFY2(!run.effects.contains(E::StartSsh) && after.stage == S::Idle, qPrintable(where));
                if (input.kind == I::Close) {
                    QCOMPARE(after.stage, S::Idle);
                    QVERIFY2(run.effects.contains(after.sshRuns ? E::EndSsh : E::TellClosed), qPrintable(where));
                }
                // A token goes only to a studio that said which it has.
                if (run.effects.contains(E::Send))
                    QVERIFY2(after.stage == S::Connected && !after.presumedFrom && after.firstLine, qPrintable(where));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestConnectionLife)
#include "tst_connectionlife.moc"
