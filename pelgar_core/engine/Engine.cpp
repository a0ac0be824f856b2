#include "Engine.h"

Engine::Engine(QObject* parent)
    : QObject(parent)
{
}

void Engine::announce(const EngineEvent& event)
{
    // A blocked QObject emits nothing, so the event leaves through a separate object whose signals
    // are not blocked along with the engine's.
    if (signalsBlocked()) {
        emit m_unannouncedEvents.engineEvent(event);
    } else {
        emit engineEvent(event);
    }
}
