#include "preflight.h"

#include "base/earlycommands.h"
#include "base/hostforms.h"
#include "base/log.h"

#include <QFileInfo>

namespace tavlo {

namespace {

const QString kNeedsXcode = QStringLiteral(
    "Tavlo Studio runs tests on the iOS Simulator, which comes with Xcode. Install Xcode from the App Store, open it "
    "once to finish setup, then open Tavlo Studio again.");

// Shared by startEarly() and run(), so that the check started early and the one run() wants are
// the same command.
const QStringList kNodeVersionArgs{QStringLiteral("--version")};

} // namespace

Preflight::Preflight(Locations where, Limits limits, EarlyCommands *early, QObject *parent)
    : QObject(parent)
    , m_where(std::move(where))
    , m_limits(limits)
    , m_early(early)
{ }

void Preflight::startEarly(EarlyCommands &early, const Locations &where)
{
    early.start(where.node(), kNodeVersionArgs);
}

QString Preflight::xcrunPath()
{
    if (*kSystemXcrun) // a Mac's own, always
        return QString::fromLatin1(kSystemXcrun);
    return qEnvironmentVariable("TAVLO_XCRUN");
}

std::optional<int> nodeMajorVersion(const QString &answer)
{
    // "v20.1.0" with a newline is trimmed, loses its "v", and the part before the first dot, "20",
    // gives 20. A lone "v" leaves an empty string, which toInt() refuses, so the answer is
    // nothing.
    const QString text = answer.trimmed();
    if (!text.startsWith(u'v'))
        return std::nullopt;
    bool ok = false;
    const int major = text.mid(1).section(u'.', 0, 0).toInt(&ok);
    return ok ? std::optional(major) : std::nullopt;
}

void Preflight::run()
{
    if (m_command)
        return;
    const QString node = m_where.node();
    m_command = runCommand(
        m_early, node, kNodeVersionArgs, m_limits.nodeVersion, this, [this, node](const CommandResult &result) {
            m_command.clear();
            const std::optional<int> major = result.status == 0 ? nodeMajorVersion(result.out) : std::nullopt;
            if (major && *major >= kMinimumNodeMajor) {
                checkXcode();
                return;
            }
            const QString target = QFileInfo(node).symLinkTarget();
            const QString where = target.isEmpty() ? node : node + u" (" + target + u")";
            const QString found = major ? u"is version " + result.out.trimmed() : QStringLiteral("does not run");
            Q_EMIT failed({PreflightFailure::NodeUnusable,
                           u"Tavlo Studio runs Studio with Node.js " + QString::number(kMinimumNodeMajor)
                               + u" or newer at " + where + u", which " + found + u". Install Node.js "
                               + QString::number(kMinimumNodeMajor)
                               + u" or newer (the nodejs package), then open Tavlo Studio "
                                 u"again.",
                           major ? result.out.trimmed() : QString(), where});
        });
}

void Preflight::checkXcode()
{
    const QString xcrun = xcrunPath();
    if (xcrun.isEmpty()) {
        log(QStringLiteral("no Xcode check on this system\n"));
        checkPool();
        return;
    }
    m_command = runCommand(
        xcrun,
        {QStringLiteral("simctl"), QStringLiteral("list"), QStringLiteral("devices"), QStringLiteral("available")},
        std::nullopt, m_limits.simulatorList, this, [this](const CommandResult &result) {
            m_command.clear();
            if (result.timedOut) {
                const int waited = int(wholeSeconds(m_limits.simulatorList));
                Q_EMIT failed({PreflightFailure::NoSimulatorTools,
                               u"The simulator list did not answer within " + QString::number(waited) + u" seconds. "
                                   + kNeedsXcode,
                               {},
                               {},
                               waited});
            } else if (result.status != 0) {
                Q_EMIT failed({PreflightFailure::NoSimulatorTools, kNeedsXcode});
            } else {
                checkPool();
            }
        });
}

void Preflight::checkPool()
{
    if (QFileInfo::exists(m_where.simPoolConfig())) {
        // Always later, never inside run(): callers see one order whatever the machine has.
        QMetaObject::invokeMethod(this, &Preflight::passed, Qt::QueuedConnection);
        return;
    }
    m_command = runCommand(m_where.simPool(), {QStringLiteral("init")}, std::nullopt, m_limits.poolInit, this,
                           [this](const CommandResult &result) {
                               m_command.clear();
                               if (result.timedOut)
                                   Q_EMIT failed({PreflightFailure::PoolNotSetUp,
                                                  u"The simulator pool tool did not finish within "
                                                      + QString::number(wholeSeconds(m_limits.poolInit))
                                                      + u" seconds.\n" + result.out,
                                                  result.out,
                                                  {},
                                                  int(wholeSeconds(m_limits.poolInit))});
                               else if (result.status != 0)
                                   Q_EMIT failed({PreflightFailure::PoolNotSetUp, result.out, result.out});
                               else
                                   Q_EMIT passed();
                           });
}

void Preflight::cancel()
{
    // Deleting nothing is harmless when no check runs, and the QPointer turns null by itself, so
    // run() can start again.
    delete m_command;
}

} // namespace tavlo
