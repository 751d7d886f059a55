// Checks that the simulator tools answer and that the simulator pool is set up.
#include "app/commandrunner.h"
#include "app/studio.h"

#include <QFileInfo>

namespace tavlo {

namespace {

QString xcrunPath()
{
    const QString overridden = qEnvironmentVariable("TAVLO_XCRUN");
    return overridden.isEmpty() ? QStringLiteral("/usr/bin/xcrun") : overridden;
}

} // namespace

bool Studio::preflight()
{
    const CommandResult tools =
        run(xcrunPath(),
            {QStringLiteral("simctl"), QStringLiteral("list"), QStringLiteral("devices"), QStringLiteral("available")});
    if (tools.status != 0) {
        if (alert(QStringLiteral("Xcode is needed"),
                  QStringLiteral("Tavlo Studio runs tests on the iOS Simulator, which comes with Xcode. Install Xcode "
                                 "from the App Store, open it once to finish setup, then open Tavlo Studio again."),
                  {QStringLiteral("Open App Store"), QStringLiteral("Close")}))
            m_platform.desktop.openUrl(QUrl(QStringLiteral("macappstore://apps.apple.com/app/xcode/id497799835")));
        return false;
    }
    if (QFileInfo::exists(m_where.simPoolConfig()))
        return true;
    const CommandResult pool = run(m_where.simPool(), {QStringLiteral("init")});
    if (pool.status == 0)
        return true;
    alert(QStringLiteral("Could not set up simulators"), pool.out);
    return false;
}

} // namespace tavlo
