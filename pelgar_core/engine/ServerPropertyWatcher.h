#pragma once

#include "ServerPropertyType.h"

#include <QObject>

class Engine;
class EngineEvent;

// Signals every stored change of one server property type, its first storing included.
class ServerPropertyWatcher : public QObject {
    Q_OBJECT

public:
    ServerPropertyWatcher(const ServerPropertyType& serverPropertyType, Engine* engine, QObject* parent);

signals:
    void serverPropertyChanged();

public slots:
    void onEngineEvent(const EngineEvent& engineEvent);

private:
    const ServerPropertyType m_serverPropertyType;
};
