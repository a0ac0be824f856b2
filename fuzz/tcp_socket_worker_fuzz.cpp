// Any byte stream, cut into reads of lengths that the input chooses, through a socket
// worker: each message it reads goes straight back out through it, and what it writes must
// be whole frames that read back to the same messages. A message it refuses must be over its
// bound, and what it keeps of the input never more than a frame within the bound and a read.
#include "DataFrame.h"
#include "NetworkMessage.h"
#include "OutgoingNetworkMessage.h"
#include "TcpSocketWorker.h"

#include "ArgList.h"

#include <QCoreApplication>
#include <QIODevice>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using client_server_protocol::NetworkMessage;

void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// A socket stand-in: the fuzzer's reads come in as readyRead, writes are collected.
class StreamDevice : public QIODevice {
public:
    StreamDevice() { open(QIODevice::ReadWrite | QIODevice::Unbuffered); }

    void receive(const QByteArray& bytes)
    {
        m_incoming.append(bytes);
        emit readyRead();
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_incoming.size() + QIODevice::bytesAvailable(); }

    QByteArray written;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, m_incoming.size());
        std::memcpy(data, m_incoming.constData(), size_t(count));
        m_incoming.remove(0, count);
        return count;
    }
    qint64 writeData(const char* data, qint64 size) override
    {
        written.append(data, size);
        return size;
    }

private:
    QByteArray m_incoming;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(&ignoreMessages);
    // Green timers need the thread's event dispatcher.
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using tcp_connection_impl::TcpSocketWorker;

    auto* device = new StreamDevice();
    const std::unique_ptr<TcpSocketWorker> worker(new TcpSocketWorker(device));
    QList<QByteArray> sentBodies;
    QObject::connect(
        worker.get(), &TcpSocketWorker::networkMessageCreated, worker.get(), [&](const SharedNetworkMessage& message) {
            if (message == nullptr || message->isNull()) {
                fail("the worker handed on a null message");
            }
            sentBodies.append(message->toArgs().toByteArray());
            worker->send(std::make_shared<const OutgoingNetworkMessage>(message));
        });
    QObject::connect(
        worker.get(), &TcpSocketWorker::messageRefused, worker.get(), [&](quint16, qint64 size, qint32 limit) {
            if (size <= limit) {
                fail("the worker refused a message within its bound");
            }
        });
    worker->initialize();

    // Each read: one byte gives its length (1 to 256), the bytes after it are read.
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(size_t(data[at]) + 1, size - at - 1);
        ++at;
        device->receive(QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(length)));
        at += length;
        if (worker->bufferedInputBytes() > DataFrame::kHeaderSize + worker->maxFrameDataLength() + 256) {
            fail("the worker kept more input than a frame and a read");
        }
    }

    QByteArray out = device->written;
    for (const QByteArray& body : std::as_const(sentBodies)) {
        const DataFrame frame = DataFrame::readFrom(&out, TcpSocketWorker::kMaxFrameDataLength);
        if (frame.isNull()) {
            fail("a message sent back is not a whole frame");
        }
        const std::unique_ptr<NetworkMessage> echoed(NetworkMessage::createFromByteArray(frame.data()));
        if (echoed == nullptr || echoed->toArgs().toByteArray() != body) {
            fail("a message sent back does not read back to itself");
        }
    }
    if (!out.isEmpty()) {
        fail("the worker wrote more than its messages");
    }
    return 0;
}
