/*
 * Turns one server health sample into 15 items and back: 8 Int64, 3 Double and 4 Int32, in that
 * order. The position alone tells what a value is, so the getters in the writer, the array sizes
 * and index offsets in the reader and the constructor arguments must change together. The writer
 * has no short form for an empty sample.
 */
#include "ServerHealthSerializer.h"

#include "ArgList.h"
#include "RecordCodec.h"

namespace client_server_protocol {

namespace record_codec = client_server_protocol_impl::record_codec;

bool ServerHealthSerializer::fromByteArray(const QByteArray& bytes, PelgarServerHealth* serverHealth)
{
    ArgList args;
    if (!record_codec::parseArgs(bytes, &args)) {
        return false;
    }
    qint64 int64Values[8] = {};
    double doubleValues[3] = {};
    qint32 int32Values[4] = {};
    bool isRead = true;
    for (int i = 0; i < 8; ++i) {
        // Once a read fails, isRead stays false and && skips the remaining reads.
        isRead = isRead && args.getInt64(i, &int64Values[i]);
    }
    for (int i = 0; i < 3; ++i) {
        isRead = isRead && args.getDouble(8 + i, &doubleValues[i]);
    }
    for (int i = 0; i < 4; ++i) {
        // The Int32 items follow 8 Int64 and 3 Double items, so they start at 8 + 3 = 11 and end
        // at 14.
        isRead = isRead && args.getInt32(11 + i, &int32Values[i]);
    }
    // The target is assigned only after all 15 reads succeed, so an item of the wrong type leaves
    // it alone.
    if (!isRead) {
        record_codec::logWrongArgs(args);
        return false;
    }
    *serverHealth = PelgarServerHealth(int64Values[0], int64Values[1], int64Values[2], int64Values[3], int64Values[4],
        int64Values[5], int64Values[6], int64Values[7], doubleValues[0], doubleValues[1], doubleValues[2],
        int32Values[0], int32Values[1], int32Values[2], int32Values[3]);
    return true;
}

QByteArray ServerHealthSerializer::toByteArray(const PelgarServerHealth& serverHealth)
{
    ArgList list;
    list.appendInt64(serverHealth.serverUptimeInMillis());
    list.appendInt64(serverHealth.samplingTimestampInMillis());
    list.appendInt64(serverHealth.totalDiskSpaceInBytes());
    list.appendInt64(serverHealth.diskSpaceUsedByDatabaseInBytes());
    list.appendInt64(serverHealth.diskSpaceUsedByAttachmentsInBytes());
    list.appendInt64(serverHealth.totalRamInBytes());
    list.appendInt64(serverHealth.freeRamInBytes());
    list.appendInt64(serverHealth.ramUsedByCurrentProcessInBytes());
    list.appendDouble(serverHealth.totalCpuUsageInPercents());
    list.appendDouble(serverHealth.cpuUsageByCurrentProcessInPercents());
    list.appendDouble(serverHealth.cpuUsageByMainThreadInPercents());
    list.appendInt32(serverHealth.tcpDataInputInBytesPerSecond());
    list.appendInt32(serverHealth.tcpDataOutputInBytesPerSecond());
    list.appendInt32(serverHealth.udpDataInputInBytesPerSecond());
    list.appendInt32(serverHealth.udpDataOutputInBytesPerSecond());
    return list.toByteArray();
}

} // namespace client_server_protocol
