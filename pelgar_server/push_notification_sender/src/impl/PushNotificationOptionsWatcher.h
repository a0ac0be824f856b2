#pragma once

#include <QObject>

class Engine;
class EngineEvent;

namespace push_notification_sender_impl {

// Tells when the stored push-notification options change, their first storing included.
class PushNotificationOptionsWatcher : public QObject {
    Q_OBJECT

public:
    PushNotificationOptionsWatcher(Engine* engine, QObject* parent);

signals:
    void pushNotificationOptionsChanged();

private slots:
    void onEngineEvent(const EngineEvent& engineEvent);
};

} // namespace push_notification_sender_impl
