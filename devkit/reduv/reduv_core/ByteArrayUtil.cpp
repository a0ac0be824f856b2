#include "ByteArrayUtil.h"

#include "LogRateLimiter.h"

#include <QDebug>
#include <QRandomGenerator>

QByteArray ByteArrayUtil::randomBytes(qint64 n)
{
    if (n <= 0) {
        return QByteArray();
    }
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator* generator = QRandomGenerator::system();
    for (qint64 i = 0; i < n; ++i) {
        bytes[i] = char(generator->generate() & 0xFF);
    }
    return bytes;
}

QByteArray ByteArrayUtil::slice(const QByteArray& bytes, qsizetype from, qsizetype length)
{
    QByteArray whole = bytes;
    // Raw data has no storage to share.
    if (length < kMinSharedSliceSize || whole.data_ptr().d_ptr() == nullptr) {
        return bytes.mid(from, length);
    }
    Q_ASSERT(from >= 0 && from + length <= bytes.size());
    QByteArray::DataPointer shared = whole.data_ptr();
    shared.ptr += from;
    shared.size = length;
    return QByteArray(std::move(shared));
}

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// What is decoded is often a credential (a session id, a token): the line tells that it was
// malformed, never the text, and a bad input from outside is no fault of the server's.
void logWrongHex(const QByteArray& hexEncoded)
{
    REDUV_LIMITED_WARNING().noquote() << "Wrong hexEncoded arg:"
                                      << QString::number(hexEncoded.size()) + QStringLiteral(" bytes");
}

} // namespace

bool ByteArrayUtil::fromHex(const QByteArray& hexEncoded, QByteArray* result)
{
    if (hexEncoded.size() % 2 != 0) {
        logWrongHex(hexEncoded);
        return false;
    }
    QByteArray decoded;
    decoded.reserve(hexEncoded.size() / 2);
    for (qsizetype i = 0; i < hexEncoded.size(); i += 2) {
        const int high = hexDigit(hexEncoded.at(i));
        const int low = hexDigit(hexEncoded.at(i + 1));
        if (high < 0 || low < 0) {
            logWrongHex(hexEncoded);
            return false;
        }
        decoded.append(char(high * 16 + low));
    }
    *result = decoded;
    return true;
}
