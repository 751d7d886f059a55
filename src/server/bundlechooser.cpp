/*
 * Runs the updater's two commands and turns each outcome into something the caller can go on with.
 * A "choose" result passes through parseLine and chosenBundle to onChosen, which emits either that
 * bundle or the built-in one. markBad feeds back into this: the versions it remembers are turned
 * down in later answers.
 */
#include "bundlechooser.h"

#include "base/earlycommands.h"
#include "base/log.h"

namespace tavlo {

namespace {

// "choose" for this application: started early or by choose(), the same command line.
QStringList chooseCommand(const Locations &where)
{
    return chooseArgs(where, appVersion(where.res));
}

} // namespace

BundleChooser::BundleChooser(Locations where, Limits limits, EarlyCommands *early, QObject *parent)
    : QObject(parent)
    , m_where(std::move(where))
    , m_limits(limits)
    , m_early(early)
{ }

void BundleChooser::startEarly(EarlyCommands &early, const Locations &where)
{
    early.start(where.node(), chooseCommand(where));
}

void BundleChooser::choose()
{
    // A call made while a command runs starts no second one; the single `chosen` to come serves
    // both.
    if (m_choosing)
        return;
    m_choosing = runCommand(m_early, m_where.node(), chooseCommand(m_where), m_limits.choose, this,
                            [this](const CommandResult &result) { onChosen(result); });
}

void BundleChooser::cancel()
{
    // Deleting the command also nulls the QPointer, so isChoosing() is false at once and choose()
    // can start anew. With nothing under way this deletes null, which does nothing.
    delete m_choosing;
}

void BundleChooser::onChosen(const CommandResult &result)
{
    // Cleared before `chosen` is emitted, so a slot that calls choose() again is not turned away
    // by its guard.
    m_choosing.clear();
    std::optional<CodeBundle> bundle = result.timedOut ? std::nullopt : chosenBundle(parseLine(result.out));
    if (result.timedOut) {
        log(u"choose failed: the updater did not answer within " + QString::number(wholeSeconds(m_limits.choose))
            + u" seconds\n");
    } else if (!bundle) {
        log(u"choose failed: " + result.out + u"\n");
    } else if (!bundle->builtin && m_markedBad.contains(bundle->version)) {
        log(u"bundle " + bundle->version + u" was marked bad and chosen again: using the built-in bundle\n");
        bundle.reset();
    }
    Q_EMIT chosen(bundle.value_or(CodeBundle{m_where.builtinHome(), appVersion(m_where.res), true}));
}

void BundleChooser::markBad(const QString &version, std::function<void()> then)
{
    // Remembered before the command runs, so the version is turned down even if the updater never
    // records it.
    m_markedBad.insert(version);
    runCommand(m_where.node(), badArgs(m_where, version), std::nullopt, m_limits.bad, this,
               [this, version, then = std::move(then)](const CommandResult &result) {
                   if (result.timedOut)
                       log(u"bad: the updater did not answer within " + QString::number(wholeSeconds(m_limits.bad))
                           + u" seconds; going on as if " + version + u" was recorded\n");
                   then();
               });
}

} // namespace tavlo
