#include "TextMessageReadTimestamps.h"

#include "ByteArrayReader.h"
#include "ByteArrayWriter.h"
#include "JoinIdsWithCommas.h"
#include "StringUtil.h"

QByteArray TextMessageReadTimestamps::toByteArray() const
{
    QByteArray bytes;
    for (auto it = constBegin(); it != constEnd(); ++it) {
        ByteArrayWriter::appendInt64(&bytes, it.key());
        ByteArrayWriter::appendInt64(&bytes, it.value());
    }
    return bytes;
}

TextMessageReadTimestamps TextMessageReadTimestamps::fromByteArray(const QByteArray& bytes)
{
    TextMessageReadTimestamps result;
    ByteArrayReader reader(&bytes);
    qint64 userId = 0;
    qint64 readUtcMillis = 0;
    while (reader.readInt64To(&userId) && reader.readInt64To(&readUtcMillis)) {
        result.insert(userId, readUtcMillis);
    }
    return result;
}

QString TextMessageReadTimestamps::toString() const
{
    return REDUV_SHORT_CLASS_NAME(TextMessageReadTimestamps) + QLatin1Char('[') + joinIdPairs(*this) + QLatin1Char(']');
}
