#include "diagnostics.h"

#include "base/commandrunner.h"
#include "base/log.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace tavlo {

QString redactSecrets(QString text, const std::optional<QString> &token)
{
    // An empty token has to be skipped: replacing an empty string would insert "[token]" between
    // all the characters of the text.
    if (token && !token->isEmpty())
        text.replace(*token, QStringLiteral("[token]"));
    // Quoted or bare, as a shell or an environment dump writes it.
    static const QRegularExpression assignment(
        QStringLiteral(R"(\b(TAVLO_HUB_TOKEN|ORVANE_API_KEY)("?\s*[=:]\s*)("[^"\n]*"|'[^'\n]*'|[^\s"',;]+))"));
    // The name and the separator are put back, and the value goes with its quotes:
    // TAVLO_HUB_TOKEN="abc" becomes TAVLO_HUB_TOKEN=[token]. A value already masked above matches
    // again and stays "[token]".
    text.replace(assignment, QStringLiteral("\\1\\2[token]"));
    return text;
}

QStringList lastLines(const QString &text, int count)
{
    QStringList lines = text.split(u'\n');
    // Text that ends in a line feed splits into one empty piece too many: "a\nb\n" gives "a", "b"
    // and "", and the last would use up one of the `count` lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // With 250 lines and a count of 200 this starts at index 50; with fewer lines than `count` it
    // starts at 0 and gives them all.
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

QString diagnosticsReport(const DiagnosticsFacts &f, const std::optional<QString> &token)
{
    const auto orNone = [](const QString &text) { return text.isEmpty() ? QStringLiteral("(none)") : text; };
    QStringList report{
        QStringLiteral("Tavlo Studio diagnostics"),
        u"Application version: " + f.appVersion,
        // A host's studio: only its version is known here.
        u"Studio bundle: " + orNone(f.bundleVersion)
            + (!f.host.isEmpty()     ? QStringLiteral(" (on the host)")
                   : f.bundleBuiltin ? QStringLiteral(" (built in) in ") + orNone(f.bundleHome)
                                     : QStringLiteral(" (installed update) in ") + orNone(f.bundleHome)),
        u"Qt: " + f.qtVersion,
        u"Web engine: Qt WebEngine " + f.webEngineVersion + u" (Chromium " + f.chromiumVersion + u")",
        u"Node: " + orNone(f.nodeVersion),
        u"System: " + f.system,
        u"Resources: " + f.resources,
        u"Support folder: " + f.supportDir,
        u"Log: " + f.logPath,
        u"Hub address: " + orNone(f.hubUrl),
        u"Invite token stored: " + (f.tokenStored ? QStringLiteral("yes") : QStringLiteral("no")),
        u"Server address: " + orNone(f.serverAddress),
        u"Server state: " + f.serverState,
        u"Last session: " + orNone(f.lastSession),
        QString(),
        u"Last " + QString::number(f.logTail.size()) + u" lines of the log:",
    };
    report += f.logTail;
    if (!f.host.isEmpty()) {
        report << QString() << u"Studio runs on: " + f.host << u"Host program: " + orNone(f.hostVersion)
               << u"Host system: " + orNone(f.hostSystem) << QString()
               << u"Last " + QString::number(f.hostLogTail.size()) + u" lines of the host's log:";
        report += f.hostLogTail;
    }
    return redactSecrets(report.join(u'\n') + u'\n', token);
}

void gatherDiagnostics(DiagnosticsFacts facts, const Locations &where, std::chrono::milliseconds nodeLimit,
                       QObject *context, std::function<void(const DiagnosticsFacts &)> done)
{
    // From here on the caller's values for these fields are overwritten; the bundle, token, server
    // and last-session fields stay as they came in.
    facts.appVersion = QStringLiteral(TAVLO_VERSION);
    facts.qtVersion = QString::fromLatin1(qVersion());
    facts.webEngineVersion = QString::fromLatin1(qWebEngineVersion());
    facts.chromiumVersion = QString::fromLatin1(qWebEngineChromiumVersion());
    facts.system = QSysInfo::prettyProductName() + u", kernel " + QSysInfo::kernelVersion() + u" "
        + QSysInfo::currentCpuArchitecture();
    facts.resources = where.res;
    facts.supportDir = where.supportDir;
    facts.logPath = logFilePath();
    facts.hubUrl = hubURL(where.res);
    // The facts move into the callback, so `facts` must not be used after this call. The callback
    // is mutable because it still fills in two of them.
    runCommand(where.node(), {QStringLiteral("--version")}, std::nullopt, nodeLimit, context,
               [facts = std::move(facts), done = std::move(done)](const CommandResult &node) mutable {
                   // A failure does not stop the report: the command's output is kept as the
                   // reason.
                   facts.nodeVersion = node.status == 0 ? node.out.trimmed() : u"unavailable: " + node.out.trimmed();
                   QFile log(logFilePath());
                   if (log.open(QIODevice::ReadOnly)) {
                       // The tail is enough: 200 lines are well within the last megabyte.
                       constexpr qint64 kTail = 1024 * 1024;
                       // A log of 3 MiB is read from 2 MiB on, a shorter one from its start. The
                       // cut can fall inside a line, but that piece comes first and is dropped
                       // once 200 lines follow it.
                       log.seek(std::max<qint64>(0, log.size() - kTail));
                       facts.logTail = lastLines(QString::fromUtf8(log.read(kTail)), kDiagnosticsLogLines);
                   }
                   // Called even when the log could not be opened; its lines are then as the
                   // caller gave them.
                   done(facts);
               });
}

} // namespace tavlo
