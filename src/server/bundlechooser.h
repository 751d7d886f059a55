#pragma once

#include "base/commandrunner.h"
#include "base/config.h"
#include "base/limits.h"
#include "server/codebundle.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>

namespace tavlo {

class EarlyCommands;

// Asks the updater which code bundle to run ("choose") and records the bundles that failed
// ("bad"). The updater gets a time limit for either; a "choose" that does not answer in time, or
// answers with no usable bundle, falls back to the built-in one.
class BundleChooser : public QObject
{
    Q_OBJECT

public:
    // `early`, when given, may hold the first "choose" already started (startEarly below).
    BundleChooser(Locations where, Limits limits, EarlyCommands *early = nullptr, QObject *parent = nullptr);

    // Starts "choose" before the event loop runs; the first choose() takes it over.
    static void startEarly(EarlyCommands &early, const Locations &where);

    // Starts "choose" unless one is under way; `chosen` follows.
    void choose();
    bool isChoosing() const { return !m_choosing.isNull(); }
    // Drops a "choose" under way: no `chosen` comes for it.
    void cancel();

    // Runs "bad" for `version`, then calls `then` (also when the updater fails or does not
    // answer in time: the restart-chain guard below ends any loop).
    void markBad(const QString &version, std::function<void()> then);

Q_SIGNALS:
    void chosen(const tavlo::CodeBundle &bundle);

private:
    void onChosen(const CommandResult &result);

    const Locations m_where;
    const Limits m_limits;
    EarlyCommands *const m_early;
    QPointer<Command> m_choosing;
    // Versions this process marked bad; "choose" naming one again falls back to the
    // built-in bundle, so a broken updater cannot cause an endless restart loop.
    QSet<QString> m_markedBad;
};

} // namespace tavlo
