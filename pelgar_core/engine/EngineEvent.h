#pragma once

#include "EngineEventType.h"

#include <QString>

// One change written by a sub-engine, delivered to every listener of Engine::engineEvent
// by const reference while the emitting operation runs. Listeners cast it to the class its
// type names and copy what they keep. A queued connection would copy only this base part.
class EngineEvent {
public:
    explicit EngineEvent(const EngineEventType& type);
    EngineEvent(const EngineEvent&) = default;
    EngineEvent& operator=(const EngineEvent&) = default;
    virtual ~EngineEvent();

    EngineEventType type() const { return m_type; }

    // For log lines: the type's name and "[]", unless a class shows its fields.
    virtual QString toString() const;

private:
    EngineEventType m_type;
};
