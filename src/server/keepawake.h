#pragma once

#include "base/runstatus.h"

#include <QObject>

#include <chrono>

class QProcess;

namespace tavlo {

// Whether the computer is held awake, after the status said `answer`. A run going holds it, no
// run lets it go; an answer that did not come keeps things as they are, but the third in a row
// lets it go. Off (`enabled` false), nothing is held.
struct AwakeState
{
    bool holding = false;
    int unknownInARow = 0;
    bool operator==(const AwakeState &) const = default;
};
AwakeState nextAwake(AwakeState state, RunState answer, bool enabled);

// What holds the computer awake while KeepAwake wants it: asked to hold, and to let go, any
// number of times; it says in the log what it did, and what it could not.
class AwakeHold : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void hold() = 0;
    virtual void release() = 0;
};

// macOS's form (base/hostforms.h): caffeinate runs while a run goes, `-i -w <this process>`, so
// that it also ends when this process is gone, however it ends. A caffeinate that cannot start
// or ends while wanted is said once; the run goes on, and the host may sleep. Letting go ends it.
class CaffeinateHold final : public AwakeHold
{
    Q_OBJECT

public:
    explicit CaffeinateHold(QString program, QObject *parent = nullptr);
    ~CaffeinateHold() override;

    void hold() override;
    void release() override;

    // /usr/bin/caffeinate on a Mac; elsewhere a stand-in's that TAVLO_CAFFEINATE names, else
    // the same path, which is missing there.
    static QString program();

private:
    void failed(const QString &why);

    const QString m_program;
    QProcess *m_process = nullptr;
    bool m_saidFailure = false;
};

// While a test runs, the computer stays awake: the inhibitor follows what the run watch knows
// of the run (each answer of the studio's status, and no run once the server went).
class KeepAwake : public QObject
{
    Q_OBJECT

public:
    // The system's form (base/hostforms.h): `portalAnswer` bounds the desktop portal's answer.
    explicit KeepAwake(std::chrono::milliseconds portalAnswer, QObject *parent = nullptr);

    // The user's setting; off lets go at once.
    void setEnabled(bool enabled);
    void follow(RunState run);

private:
    void apply(AwakeState next);

    AwakeHold *m_hold;
    bool m_enabled = true;
    AwakeState m_state;
};

} // namespace tavlo
