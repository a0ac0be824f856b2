/*
 * Starts the UDP thread with its processor and carries functions to it through Qt's event queue,
 * waiting for them or not.
 */
#include "UdpDatagramProcessorThread.h"

#include "UdpDatagramProcessorImpl.h"

namespace udp_datagram_processor_impl {

UdpDatagramProcessorThread::UdpDatagramProcessorThread(QObject* parent)
    : QThread(parent)
    , m_impl(new UdpDatagramProcessorImpl())
{
    setObjectName(QStringLiteral("UdpDatagramProcessorThread"));
    // Possible only because the processor was created without a parent; its children move along.
    m_impl->moveToThread(this);
    start(QThread::InheritPriority);
}

UdpDatagramProcessorThread::~UdpDatagramProcessorThread()
{
    // The socket and its notifiers are torn down by the thread they belong to.
    UdpDatagramProcessorImpl* impl = m_impl;
    // Blocks until the delete has run, so the event loop must still be running: exit comes after.
    // The destructor must not run on the UDP thread, which would wait for itself.
    QMetaObject::invokeMethod(
        impl, [impl] { delete impl; }, Qt::BlockingQueuedConnection);
    exit(0);
    wait();
}

void UdpDatagramProcessorThread::post(std::function<void(UdpDatagramProcessorImpl*)> function)
{
    UdpDatagramProcessorImpl* impl = m_impl;
    QMetaObject::invokeMethod(
        impl, [impl, function = std::move(function)] { function(impl); }, Qt::AutoConnection);
}

void UdpDatagramProcessorThread::runBlocking(const std::function<void(UdpDatagramProcessorImpl*)>& function)
{
    UdpDatagramProcessorImpl* impl = m_impl;
    // The reference capture holds because the caller waits. Calling this from the UDP thread would
    // deadlock.
    QMetaObject::invokeMethod(
        impl, [impl, &function] { function(impl); }, Qt::BlockingQueuedConnection);
}

} // namespace udp_datagram_processor_impl
