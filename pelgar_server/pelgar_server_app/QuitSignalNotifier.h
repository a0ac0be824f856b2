#pragma once

#include <QObject>

class QSocketNotifier;

namespace pelgar_server_app_impl {

// Turns SIGTERM and SIGINT into an orderly quit of the event loop. The signal handler only
// writes one byte into a pipe; the read end wakes the event loop, which logs "Quitting..."
// and quits, so the tear-down runs on the main thread like any other quit.
class QuitSignalNotifier : public QObject {
    Q_OBJECT

public:
    // Installs the handlers for the life of the process; one instance at a time.
    explicit QuitSignalNotifier(QObject* parent);
    // Puts the default actions back and closes the pipe.
    ~QuitSignalNotifier() override;

private slots:
    void onSignalled();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace pelgar_server_app_impl
