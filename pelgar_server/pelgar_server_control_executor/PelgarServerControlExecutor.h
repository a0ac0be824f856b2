#pragma once

#include <QObject>

class Engine;
class HostPort;

// The server's client of its control server in cloud mode: keeps the connection, pings it
// and carries out what it asks.
class PelgarServerControlExecutor : public QObject {
    Q_OBJECT

public:
    // Does nothing until started. The engine is not owned.
    static PelgarServerControlExecutor* create(
        Engine* engine, const HostPort& controlServer, const HostPort& ownListenAddress, QObject* parent);

    // The first connection attempt; later ones follow on their own.
    virtual void start() = 0;

protected:
    explicit PelgarServerControlExecutor(QObject* parent);
};
