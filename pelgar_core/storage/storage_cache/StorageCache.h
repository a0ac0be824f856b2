#pragma once

#include "Storage.h"

// The storage the server runs on: the SQLite storage behind caches that answer the frequent
// reads from memory and write every change through to the table first. Part of it (the
// derived text message data) survives a clean stop as a snapshot in the database.
class StorageCache : public Storage {
    Q_OBJECT

public:
    explicit StorageCache(QObject* parent);

    // The held amounts of every cache, for log lines.
    virtual QString toString() const = 0;
};

// Wraps the storage, becoming its parent (it is deleted with the cache), and restores the
// snapshot the last clean stop left. Throws DataLayerException when the database fails.
StorageCache* createStorageCache(Storage* storage, QObject* parent);
