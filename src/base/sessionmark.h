#pragma once

#include <QByteArrayView>
#include <QString>

// The application's own crash, told: a session marks itself as running in the state folder and
// removes the mark when it ends cleanly, however it ends; a fatal signal writes one line to the
// log and its name beside the mark, then ends the process as before. The next launch that finds
// the mark knows the last session ended badly, and how, when it could say.
namespace tavlo {

// ${XDG_STATE_HOME:-~/.local/state}/TavloStudio/session.running
QString sessionMarkPath();

// What the last session left behind.
struct LastSession
{
    bool endedBadly = false; // its mark was still there
    QString signal = {}; // "SIGSEGV", when it could say
};

// What a mark's text says: a mark left behind, with the name of the signal that ended it
// when one is there and sound.
LastSession lastSessionOf(const QByteArray &markText);

class SessionMark
{
public:
    explicit SessionMark(QString path = sessionMarkPath());
    ~SessionMark();
    SessionMark(const SessionMark &) = delete;
    SessionMark &operator=(const SessionMark &) = delete;

    // Reads what the last session left, then marks this one as running. A mark that cannot be
    // written leaves the session without one: said once in the log.
    LastSession begin();
    // A clean end: the mark goes.
    void end();
    // A clean end, for a process that still tears down its toolkit: the mark goes at the
    // process's exit, after everything else (removeAtExitWhenClean, called before the toolkit
    // starts), so that a crash meanwhile is still told.
    void endAtExit();
    void removeAtExitWhenClean();

private:
    QString m_path;
    bool m_marked = false;
};

// From now on SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT (qFatal and std::terminate end in it),
// SIGTRAP, SIGSYS, SIGQUIT, SIGXCPU and SIGXFSZ write a line naming the signal to `logPath`
// (opened anew, else the descriptor opened now) and its name to `markPath`, with
// async-signal-safe calls only, then end the process by the signal as before.
void reportFatalSignals(const QString &logPath, const QString &markPath);

// The log's file was moved aside (rotated): the report writes to the new one.
void fatalSignalLogMoved();

// Appends `text` to the log now, without the log's lock (the code that is ending the process
// may hold it) and without waiting: for what ends the process.
void writeFinalLine(QByteArrayView text);
// From now on std::terminate writes "std::terminate: <what>" that way, then aborts.
void reportTerminations();

} // namespace tavlo
