#pragma once

#include "EngineEvent.h"
#include "ServerProperty.h"

// A server property as written, with the one stored before (null when there was none).
class ServerPropertyChangedEngineEvent : public EngineEvent {
public:
    ServerPropertyChangedEngineEvent(const ServerProperty& serverProperty, const ServerProperty& oldServerProperty);

    const ServerProperty& serverProperty() const { return m_serverProperty; }
    const ServerProperty& oldServerProperty() const { return m_oldServerProperty; }

    QString toString() const override;

private:
    ServerProperty m_serverProperty;
    ServerProperty m_oldServerProperty;
};
