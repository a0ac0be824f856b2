#pragma once

#include <QString>

// The outcome of an engine write that may be turned down: done, or refused with the reason the
// engine logged, for the caller to pass on rather than log again.
class EngineResult {
public:
    static EngineResult done() { return EngineResult(true, QString()); }
    static EngineResult refused(const QString& reason) { return EngineResult(false, reason); }
    // Refused, the reason logged as critical: the one log line of the refusal.
    static EngineResult refusedAndLogged(const QString& reason);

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
