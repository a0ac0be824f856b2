#pragma once

#include "EngineEventRecorder.h"
#include "EventLoopWait.h"
#include "Room.h"
#include "RoomDao.h"
#include "TestEnvironment.h"
#include "TestPrinters.h"
#include "User.h"
#include "UserDao.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationDao.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StatementCache.h"
#include "storage_impl/StorageImpl.h"
#include "storage_impl/TransactionAutomator.h"

#include <gtest/gtest.h>

#include <memory>

// Which storage the engine runs on: the SQLite storage, or the storage cache over it as in the
// server when PELGAR_ENGINE_TEST_STORAGE is "cache" (CTest runs every engine test both ways).
inline bool engineTestsUseStorageCache()
{
    return qEnvironmentVariable("PELGAR_ENGINE_TEST_STORAGE") == QLatin1String("cache");
}

// An engine over the storage of a fresh database for every test, in this thread's real
// event loop, with every event it emits recorded.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_databasePath = test_support::makeScratchDir(QStringLiteral("engine")) + QStringLiteral("/pelgar.db");
        m_sqliteStorage = new StorageImpl(m_databasePath, nullptr);
        m_storage = engineTestsUseStorageCache() ? static_cast<Storage*>(createStorageCache(m_sqliteStorage, nullptr))
                                                 : m_sqliteStorage;
        m_engine = std::make_unique<engine_impl::EngineImpl>(m_storage, nullptr);
        m_events = std::make_unique<EngineEventRecorder>(m_engine.get());
    }

    void TearDown() override
    {
        m_events.reset();
        m_engine.reset();
    }

    // Lets the event loop run until the turn's writes are committed.
    void endTurn()
    {
        ASSERT_TRUE(runUntil(
            [this] { return !m_sqliteStorage->statementCache()->transactionAutomator()->isTransactionPending(); }));
    }

    // Rows the sub-engines under test rely on, written without the engine and its events.
    void addUser(qint64 userId, bool isAdmin = false)
    {
        m_storage->userDao()->insertOrReplaceUser(User(userId, QStringLiteral("user%1").arg(userId),
            QStringLiteral("hash"), UserStatus::Active, isAdmin, UserProperties(), 1000, 1000));
    }

    void addRoom(qint64 roomId)
    {
        m_storage->roomDao()->insertOrReplaceRoom(
            Room(roomId, RoomType::Public, QStringLiteral("room%1").arg(roomId), RoomProperties(), 2000, 2000));
    }

    void addMembers(qint64 roomId, const QList<qint64>& userIds)
    {
        for (const qint64 userId : userIds) {
            m_storage->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(
                UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        }
    }

    QString m_databasePath;
    // Owned by the engine: the storage it was given, and the SQLite storage (the same
    // object, or the one inside the cache) for the transaction and for writes behind it.
    Storage* m_storage = nullptr;
    StorageImpl* m_sqliteStorage = nullptr;
    std::unique_ptr<engine_impl::EngineImpl> m_engine;
    std::unique_ptr<EngineEventRecorder> m_events;
};
