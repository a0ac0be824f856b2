/*
 * Narrows the engine's events to one signal without arguments, so a receiver has to read the new
 * options itself.
 */
#include "PushNotificationOptionsWatcher.h"

#include "Engine.h"
#include "ServerPropertyChangedEngineEvent.h"

namespace push_notification_sender_impl {

PushNotificationOptionsWatcher::PushNotificationOptionsWatcher(Engine* engine, QObject* parent)
    : QObject(parent)
{
    connect(engine, &Engine::engineEvent, this, &PushNotificationOptionsWatcher::onEngineEvent);
}

void PushNotificationOptionsWatcher::onEngineEvent(const EngineEvent& engineEvent)
{
    if (!(engineEvent.type() == EngineEventType::ServerPropertyChanged)) {
        return;
    }
    // The cast relies on the check above: the event is taken for this class only on the strength
    // of its type.
    const auto& changed = static_cast<const ServerPropertyChangedEngineEvent&>(engineEvent);
    if (changed.serverProperty().type() == ServerPropertyType::PushNotificationOptions) {
        emit pushNotificationOptionsChanged();
    }
}

} // namespace push_notification_sender_impl
