#include "keepawake.h"

#include "base/hostforms.h"
#include "base/log.h"
#ifndef TAVLO_MAC_FORMS
#include "server/systeminhibitor.h"
#endif

#include <QCoreApplication>
#include <QProcess>

namespace tavlo {

namespace {

constexpr int kUnknownAnswersBeforeLettingGo = 3;

} // namespace

AwakeState nextAwake(AwakeState state, RunState answer, bool enabled)
{
    if (!enabled)
        return {};
    switch (answer) {
    case RunState::Active:
        return {true, 0};
    case RunState::None:
        return {};
    case RunState::Unknown:
        ++state.unknownInARow;
        if (state.unknownInARow >= kUnknownAnswersBeforeLettingGo)
            state.holding = false;
        return state;
    }
    return state;
}

CaffeinateHold::CaffeinateHold(QString program, QObject *parent)
    : AwakeHold(parent)
    , m_program(std::move(program))
{ }

CaffeinateHold::~CaffeinateHold()
{
    release(); // and the process, ours, is killed and reaped if it has not ended yet
}

QString CaffeinateHold::program()
{
#ifndef Q_OS_MACOS
    if (!qEnvironmentVariableIsEmpty("TAVLO_CAFFEINATE"))
        return qEnvironmentVariable("TAVLO_CAFFEINATE");
#endif
    return QString::fromLatin1(kCaffeinate);
}

void CaffeinateHold::hold()
{
    if (m_process)
        return;
    m_process = new QProcess(this);
    QProcess *process = m_process;
    // It says nothing that is read: nothing of it is held.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::started, this,
            [] { log(QStringLiteral("keeping the computer awake (caffeinate): a test is running\n")); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        if (process != m_process)
            return;
        m_process = nullptr;
        failed(m_program + u" cannot be run (" + process->errorString() + u')');
    });
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (process != m_process)
            return; // let go
        m_process = nullptr;
        failed(m_program
               + (status == QProcess::CrashExit ? u" ended by a signal"_qs
                                                : u" ended with status "_qs + QString::number(code)));
    });
    process->start(m_program,
                   {QStringLiteral("-i"), QStringLiteral("-w"), QString::number(QCoreApplication::applicationPid())});
}

void CaffeinateHold::release()
{
    QProcess *process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    // It lets go of the Mac as it ends, at TERM; it is reaped when it has (or killed with this).
    disconnect(process, &QProcess::started, this, nullptr);
    if (process->state() != QProcess::NotRunning)
        log(QStringLiteral("no longer keeping the computer awake\n"));
    process->terminate();
}

void CaffeinateHold::failed(const QString &why)
{
    if (!std::exchange(m_saidFailure, true))
        log(u"could not keep the computer awake: " + why + u"; the run goes on, but the host may sleep\n");
}

KeepAwake::KeepAwake(std::chrono::milliseconds portalAnswer, QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("keepAwake"));
    if constexpr (kHostForms.awake == HostForms::Awake::Caffeinate) {
        Q_UNUSED(portalAnswer);
        m_hold = new CaffeinateHold(CaffeinateHold::program(), this);
    }
#ifndef TAVLO_MAC_FORMS
    else {
        m_hold = new SystemInhibitor(portalAnswer, this);
    }
#endif
}
void KeepAwake::setEnabled(bool enabled)
{
    m_enabled = enabled;
    apply(enabled ? m_state : AwakeState{});
}

void KeepAwake::follow(RunState run)
{
    apply(nextAwake(m_state, run, m_enabled));
}

void KeepAwake::apply(AwakeState next)
{
    m_state = next;
    if (m_state.holding)
        m_hold->hold();
    else
        m_hold->release();
}

} // namespace tavlo
