/*
 * Narrows the engine's events down to a signal for one property type. The signal carries no value,
 * so a receiver reads the setting anew.
 */
#include "ServerPropertyWatcher.h"

#include "Engine.h"
#include "ServerProperty.h"
#include "ServerPropertyChangedEngineEvent.h"

ServerPropertyWatcher::ServerPropertyWatcher(
    const ServerPropertyType& serverPropertyType, Engine* engine, QObject* parent)
    : QObject(parent)
    , m_serverPropertyType(serverPropertyType)
{
    engine->connectEveryChange(this, &ServerPropertyWatcher::onEngineEvent);
}

void ServerPropertyWatcher::onEngineEvent(const EngineEvent& engineEvent)
{
    // Must come before the cast below, which is unchecked and holds for this event type only.
    if (engineEvent.type() != EngineEventType::ServerPropertyChanged) {
        return;
    }
    // The new property's type: the old one of a first storing is null and Undefined.
    const auto& changed = static_cast<const ServerPropertyChangedEngineEvent&>(engineEvent);
    if (changed.serverProperty().type() == m_serverPropertyType) {
        emit serverPropertyChanged();
    }
}
