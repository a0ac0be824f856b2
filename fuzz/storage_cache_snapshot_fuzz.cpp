// Any bytes as the storage cache's snapshot, the row a clean stop leaves in the database for the
// next start to read: as they stand, and as the payload of a snapshot whose version and digest
// are right, so that the payload's own readers are reached. Nothing may crash; a refusal leaves
// every cache empty, and what is read is written as a snapshot that reads again to as much.
#include "ArgList.h"
#include "FuzzedMessage.h"
#include "storage_cache/StorageCacheImpl.h"
#include "storage_impl/StorageImpl.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QtGlobal>

#include <cstdint>

namespace {

using fuzzed_message::require;
using storage_cache_impl::StorageCacheImpl;

constexpr char kTarget[] = "storage_cache_snapshot_fuzz";

// Over a database of its own in memory; the snapshot reader touches no table.
StorageCacheImpl* snapshotCache()
{
    static QCoreApplication* application = [] {
        static int argc = 1;
        static char name[] = "storage_cache_snapshot_fuzz";
        static char* argv[] = { name, nullptr };
        return new QCoreApplication(argc, argv);
    }();
    (void)application;
    static auto* cache = new StorageCacheImpl(new StorageImpl(QStringLiteral(":memory:"), nullptr), nullptr);
    return cache;
}

QByteArray snapshotOf(const QByteArray& payload)
{
    ArgList args;
    args.appendInt16(StorageCacheImpl::kSnapshotVersion);
    args.appendByteArray(payload);
    args.appendByteArray(QCryptographicHash::hash(payload, QCryptographicHash::Sha1));
    return args.toByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QtMessageHandler previousHandler = qInstallMessageHandler(&fuzzed_message::ignoreMessages);
    (void)previousHandler;
    StorageCacheImpl* cache = snapshotCache();
    static const QByteArray empty = [cache] {
        cache->clearCache();
        return cache->toByteArray();
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& snapshot : { bytes, snapshotOf(bytes) }) {
        if (!cache->fromByteArray(snapshot)) {
            require(cache->toByteArray() == empty, kTarget, "a refused snapshot left something in the caches");
            continue;
        }
        // The caches are hashes, which write in an order of their own: compared by amounts and size.
        const QByteArray written = cache->toByteArray();
        const QString held = cache->toString();
        require(cache->fromByteArray(written), kTarget, "a snapshot written from what was read is refused");
        require(cache->toString() == held, kTarget, "a snapshot read again holds another amount");
        require(cache->toByteArray().size() == written.size(), kTarget, "a snapshot read again is written otherwise");
    }
    return 0;
}
