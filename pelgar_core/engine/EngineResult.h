#pragma once

#include <QString>

#include <source_location>

// The outcome of an engine write that may be turned down: done, or refused with the reason the
// engine logged, for the caller to pass on rather than log again.
class EngineResult {
public:
    static EngineResult done() { return EngineResult(true, QString()); }
    static EngineResult refused(const QString& reason) { return EngineResult(false, reason); }
    // Refused, the reason logged as critical: the one log line of the refusal.
    // Logged at most once a second from each caller's place: a client's requests reach most refusals.
    static EngineResult refusedAndLogged(
        const QString& reason, std::source_location caller = std::source_location::current());

    bool isDone() const { return m_isDone; }
    // Empty when done.
    const QString& refusalReason() const { return m_refusalReason; }

private:
    EngineResult(bool isDone, const QString& refusalReason)
        : m_isDone(isDone)
        , m_refusalReason(refusalReason)
    {
    }

    bool m_isDone;
    QString m_refusalReason;
};
