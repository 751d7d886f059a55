#include "diagnostics.h"

#include <QRegularExpression>

namespace tavlo {

QString redactSecrets(QString text, const std::optional<QString> &token)
{
    if (token && !token->isEmpty())
        text.replace(*token, QStringLiteral("[token]"));
    // Quoted or bare, as a shell or an environment dump writes it.
    static const QRegularExpression assignment(
        QStringLiteral(R"(\b(TAVLO_HUB_TOKEN|ORVANE_API_KEY)("?\s*[=:]\s*)("[^"\n]*"|'[^'\n]*'|[^\s"',;]+))"));
    text.replace(assignment, QStringLiteral("\\1\\2[token]"));
    return text;
}

QStringList lastLines(const QString &text, int count)
{
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

QString diagnosticsReport(const DiagnosticsFacts &f, const std::optional<QString> &token)
{
    const auto orNone = [](const QString &text) { return text.isEmpty() ? QStringLiteral("(none)") : text; };
    QStringList report{
        QStringLiteral("Tavlo Studio diagnostics"),
        u"Application version: " + f.appVersion,
        u"Studio bundle: " + orNone(f.bundleVersion)
            + (f.bundleBuiltin ? QStringLiteral(" (built in)") : QStringLiteral(" (installed update)")) + u" in "
            + orNone(f.bundleHome),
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
        QString(),
        u"Last " + QString::number(f.logTail.size()) + u" lines of the log:",
    };
    report += f.logTail;
    return redactSecrets(report.join(u'\n') + u'\n', token);
}

} // namespace tavlo
