/*
 * Keeps callers of the factory independent of the implementation class and its headers.
 */
#include "StorageCache.h"

#include "StorageCacheImpl.h"

StorageCache::StorageCache(QObject* parent)
    : Storage(parent)
{
}

StorageCache* createStorageCache(Storage* storage, QObject* parent)
{
    return new storage_cache_impl::StorageCacheImpl(storage, parent);
}
