/*
 * Sets up and inspects a server's storage folder from inside the test process. The database path
 * is composed in one place, so the engine-based preparation and the raw SQL reach the same file.
 * Preparation opens a real engine on that file, switches push notifications off, lets the caller's
 * callback add data, and returns once the pending transaction is done. The folder listing is a
 * comparable snapshot: equal lists before and after a step mean the same names and file contents.
 */
#include "ServerStorage.h"

#include "EventLoopWait.h"
#include "PushNotificationOptions.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerPropertyEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StatementCache.h"
#include "storage_impl/StorageImpl.h"
#include "storage_impl/TransactionAutomator.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>

qint64 addPublicRoom(Engine& engine, const QString& roomName, const QList<qint64>& memberIds)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 roomId = engine.roomEngine()->nextRoomId();
    // The relations carry the new room's id, so the id is taken before they are built.
    UserToRoomRelationSet relations;
    for (const qint64 userId : memberIds) {
        relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
    }
    engine.roomEngine()->createRoom(Room(roomId, RoomType::Public, roomName, RoomProperties(), now, now), relations);
    return roomId;
}

QString serverDatabasePath(const QString& storageDir)
{
    return storageDir + QStringLiteral("/pelgar_server_database_v9.db");
}

void runStorageSql(const QString& storageDir, const QStringList& statements)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(serverDatabasePath(storageDir).toUtf8().constData(), &db), SQLITE_OK);
    // All statements run in one transaction. A failing one is reported with its text, but the loop
    // still goes on to COMMIT.
    for (const QString& statement : QStringList { QStringLiteral("BEGIN") } + statements + QStringList { "COMMIT" }) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK)
            << (error != nullptr ? error : "") << " in " << statement.toStdString();
        sqlite3_free(error);
    }
    sqlite3_close(db);
}

void prepareServerStorage(const QString& storageDir, const std::function<void(Engine&)>& fill)
{
    ASSERT_TRUE(QDir().mkpath(storageDir));
    // This plain pointer stays usable below only while the engine lives.
    auto* storage = new StorageImpl(serverDatabasePath(storageDir), nullptr);
    // The engine owns the cache, and the cache the storage.
    auto engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(storage, nullptr), nullptr);
    engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
    if (fill) {
        fill(*engine);
    }
    // Writes may still sit in an open transaction, so the event loop runs until it ends, before
    // the engine is destroyed on return.
    ASSERT_TRUE(runUntil(
        [&] { return !storage->statementCache()->transactionAutomator()->isTransactionPending(); }, kGenerousWaitMs));
}

QStringList storageFolderContents(const QString& storageDir)
{
    QStringList contents;
    QDirIterator entries(
        storageDir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        QString entry = QDir(storageDir).relativeFilePath(path);
        QFile file(path);
        // Folders and unreadable files are listed by name alone, without a hash.
        if (entries.fileInfo().isFile() && file.open(QIODevice::ReadOnly)) {
            entry += QLatin1Char(' ')
                + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
        }
        contents.append(entry);
    }
    // Directory iteration has no fixed order; sorting makes two listings comparable.
    contents.sort();
    return contents;
}
