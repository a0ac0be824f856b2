#pragma once

#include "HttpRequest.h"
#include "impl/HttpRequestStreamReader.h"

#include <QCoreApplication>
#include <QIODevice>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

// A sequential device that holds what the test feeds it, as a socket holds what has arrived.
class FeedDevice : public QIODevice {
public:
    FeedDevice() { open(QIODevice::ReadOnly); }

    void feed(const QByteArray& bytes)
    {
        m_pending += bytes;
        emit readyRead();
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return QIODevice::bytesAvailable() + m_pending.size(); }
    bool canReadLine() const override { return QIODevice::canReadLine() || m_pending.contains('\n'); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = qMin<qint64>(maxSize, m_pending.size());
        if (count > 0) {
            std::memcpy(data, m_pending.constData(), size_t(count));
        }
        m_pending.remove(0, count);
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_pending;
};

// A stream reader over a fed device, with what it emitted.
struct StreamReaderFixture {
    FeedDevice device;
    QObject owner;
    http_server_core_impl::HttpRequestStreamReader* reader
        = new http_server_core_impl::HttpRequestStreamReader(&device, &owner);
    std::vector<std::unique_ptr<HttpRequest>> requests;
    int errors = 0;
    // The status and text of each refusal the errors came with.
    std::vector<std::pair<int, QString>> failures;

    StreamReaderFixture(const StreamReaderFixture&) = delete;

    StreamReaderFixture()
    {
        QObject::connect(reader, &http_server_core_impl::HttpRequestStreamReader::httpRequestReady,
            [this](HttpRequest* request) { requests.emplace_back(request); });
        QObject::connect(reader, &http_server_core_impl::HttpRequestStreamReader::error, [this] {
            ++errors;
            failures.emplace_back(reader->failureStatusCode(), reader->failureText());
        });
    }

    // Every refusal tells its cause, with a client-error status.
    bool areFailuresTold() const
    {
        for (const auto& [status, text] : failures) {
            if (text.isEmpty() || (status != 400 && status != 411 && status != 413)) {
                return false;
            }
        }
        return true;
    }

    // Feeds the bytes in pieces of the given size and lets re-scheduled reads run.
    void feed(const QByteArray& bytes, qsizetype pieceSize)
    {
        for (qsizetype i = 0; i < bytes.size(); i += pieceSize) {
            device.feed(bytes.mid(i, pieceSize));
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};
