#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRunnable>

#include <functional>
#include <memory>
#include <utility>

namespace http_request_processor_impl {

// One answer's body that many calls share, made once on the thread pool: the calls that ask
// while it is being made wait for it together, and those after it are given it at once. The
// JSON of a room's page that all its members ask for after one change costs one making and no
// main-thread time. Lives on the main thread; it goes once nobody holds it.
class SharedJsonBody : public QObject {
    Q_OBJECT

public:
    // make runs on a pool thread: it reads only what it owns.
    static std::shared_ptr<SharedJsonBody> start(std::function<QByteArray()> make);

    // Calls answer with the body once it is made, at once when it is; a null body when making
    // it failed. Nothing is called for a context that has gone meanwhile.
    void whenReady(QObject* context, std::function<void(const QByteArray& body)> answer);
    bool isReady() const { return m_isReady; }

private:
    SharedJsonBody() = default;

    void onMade(const QByteArray& body);

    bool m_isReady = false;
    QByteArray m_body;
    QList<std::pair<QPointer<QObject>, std::function<void(const QByteArray&)>>> m_waiters;
};

// Makes a SharedJsonBody's body on a pool thread and emits it from there.
class MakeJsonBodyTask : public QObject, public QRunnable {
    Q_OBJECT

public:
    explicit MakeJsonBodyTask(std::function<QByteArray()> make)
        : m_make(std::move(make))
    {
    }

    void run() override;

signals:
    // Null when making it failed.
    void made(const QByteArray& body);

private:
    const std::function<QByteArray()> m_make;
};

} // namespace http_request_processor_impl
