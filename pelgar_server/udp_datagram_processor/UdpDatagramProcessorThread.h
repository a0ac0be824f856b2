#pragma once

#include <QThread>

#include <functional>

namespace udp_datagram_processor_impl {

class UdpDatagramProcessorImpl;

// The UDP thread with the processor that lives on it; work reaches the processor only as
// functions queued to that thread.
class UdpDatagramProcessorThread : public QThread {
public:
    explicit UdpDatagramProcessorThread(QObject* parent);
    // Deletes the processor on its own thread, then ends the thread and waits for it.
    ~UdpDatagramProcessorThread() override;

    // Queues the function to the UDP thread; it runs there after every function queued before.
    void post(std::function<void(UdpDatagramProcessorImpl*)> function);
    // Runs the function on the UDP thread and returns when it has run; for tests.
    void runBlocking(const std::function<void(UdpDatagramProcessorImpl*)>& function);

private:
    UdpDatagramProcessorImpl* m_impl;
};

} // namespace udp_datagram_processor_impl
