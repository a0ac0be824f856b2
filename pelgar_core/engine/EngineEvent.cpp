/*
 * Stores each event's type and derives the fallback log text from it.
 */
#include "EngineEvent.h"

EngineEvent::EngineEvent(const EngineEventType& type)
    : m_type(type)
{
}

EngineEvent::~EngineEvent() = default;

QString EngineEvent::toString() const
{
    return m_type.name() + QStringLiteral("[]");
}
