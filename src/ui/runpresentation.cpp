#include "runpresentation.h"

#include <QCoreApplication>
#include <QLocale>

namespace tavlo {

namespace {

// The locale writes both numbers before they go into the pattern, so in English 1200 and 4000 give
// "1,200 of 4,000". A translation may put %2 before %1.
QString ofTotal(const RunProgress &progress)
{
    return QCoreApplication::translate("tavlo::RunPresentation", "%1 of %2")
        .arg(QLocale().toString(progress.done), QLocale().toString(progress.total));
}

} // namespace

QString windowTitle(const std::optional<RunStatus> &going, const QString &host, bool lastSeen)
{
    const QString application = host.isEmpty()
        ? QCoreApplication::translate("tavlo::RunPresentation", "Tavlo Studio")
        : QCoreApplication::translate("tavlo::RunPresentation", "Tavlo Studio on %1").arg(host);
    if (!going)
        return application;
    QString title = application + u" \u2014 "
        + (lastSeen ? QCoreApplication::translate("tavlo::RunPresentation", "Test running when last seen")
                    : QCoreApplication::translate("tavlo::RunPresentation", "Test running"));
    if (going->progress)
        title += u" (" + ofTotal(*going->progress) + u')';
    return title;
}

QString runNote(const std::optional<RunStatus> &going, const QString &lastSeenOn)
{
    if (!going)
        return {};
    if (!lastSeenOn.isEmpty()) {
        // The window cannot know what the run does now: what it says is the last it saw.
        QStringList seen;
        if (!going->name.isEmpty())
            seen << u'\u2068' + going->name + u'\u2069';
        if (going->progress)
            seen << ofTotal(*going->progress);
        const QString note =
            QCoreApplication::translate("tavlo::RunPresentation", "Test running on %1 when last seen").arg(lastSeenOn);
        return seen.isEmpty() ? note : note + u": " + seen.join(u", ");
    }
    QString note = going->name.isEmpty()
        ? QCoreApplication::translate("tavlo::RunPresentation", "Test running")
        // Isolated: a right-to-left name does not pull the progress after it into its own run.
        : QCoreApplication::translate("tavlo::RunPresentation", "Test running: %1")
              .arg(u'\u2068' + going->name + u'\u2069');
    if (going->progress)
        note += u", " + ofTotal(*going->progress);
    return note;
}

std::optional<double> runProgress(const std::optional<RunStatus> &going)
{
    if (!going || !going->progress)
        return std::nullopt;
    // Both numbers become double before the division: 12 of 40 gives 0.3, where whole numbers
    // would give 0.
    return double(going->progress->done) / double(going->progress->total);
}

RunEndNotice runEndNotice(const RunEnd &end)
{
    QString title;
    switch (end.kind) {
    case RunEnd::Passed:
        title = QCoreApplication::translate("tavlo::RunPresentation", "Test run passed");
        break;
    case RunEnd::Failed:
        // The total is the sum of both counts: 3 failed and 37 passed read "3 of 40 failed".
        // Without the passed count no total can be told, and without the failed count no number is
        // shown.
        if (end.failed && end.passed)
            title = QCoreApplication::translate("tavlo::RunPresentation", "Test run failed: %1 of %2 failed")
                        .arg(QLocale().toString(*end.failed), QLocale().toString(*end.failed + qint64(*end.passed)));
        else if (end.failed)
            title = QCoreApplication::translate("tavlo::RunPresentation", "Test run failed: %1 failed")
                        .arg(QLocale().toString(*end.failed));
        else
            title = QCoreApplication::translate("tavlo::RunPresentation", "Test run failed");
        break;
    case RunEnd::Stopped:
        title = QCoreApplication::translate("tavlo::RunPresentation", "Test run stopped");
        break;
    case RunEnd::Ended:
        title = QCoreApplication::translate("tavlo::RunPresentation", "Test run ended");
        break;
    case RunEnd::StudioStopped:
        title = QCoreApplication::translate("tavlo::RunPresentation", "Studio stopped during a test run");
        break;
    }
    return {title, end.name};
}

} // namespace tavlo
