#pragma once

#include <QObject>
#include <QString>

class NetworkMessageProcessor;
class PelgarServer;
class QTcpSocket;

// The web API's entry: takes every socket the server core recognised as HTTP and serves the
// JSON API, the events WebSocket and the static web files on it.
class HttpRequestProcessor : public QObject {
public:
    // An empty web root serves the built-in welcome page.
    static HttpRequestProcessor* create(PelgarServer* server, NetworkMessageProcessor* networkMessageProcessor,
        const QString& webRootDir, QObject* parent);

    // Takes the socket over.
    virtual void processSocket(QTcpSocket* socket) = 0;

protected:
    explicit HttpRequestProcessor(QObject* parent)
        : QObject(parent)
    {
    }
};
