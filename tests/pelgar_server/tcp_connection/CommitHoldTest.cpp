#include "TcpConnection.h"
#include "TcpConnectionList.h"
#include "TcpTestSupport.h"

#include "CommitGate.h"
#include "DataLayerException.h"
#include "EventLoopWait.h"
#include "PingRequest.h"
#include "SQLiteDatabase.h"
#include "TestEnvironment.h"
#include "User.h"
#include "UserDao.h"
#include "UserPicture.h"
#include "UserPictureDao.h"
#include "UserSet.h"
#include "storage_impl/DaoContext.h"
#include "storage_impl/StatementCache.h"
#include "storage_impl/StorageImpl.h"
#include "storage_impl/TransactionAutomator.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>

namespace commit_hold_test {

using tcp_test::ping;
using tcp_test::TestClient;
using tcp_test::TestServer;

// A storage and one connection with its client, on this thread: what the connection is asked to
// send during a turn is compared with the storage's COMMIT of that turn.
class CommitHoldTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_storage = std::make_unique<StorageImpl>(
            test_support::makeScratchDir(QStringLiteral("commit-hold")) + QStringLiteral("/pelgar.db"), nullptr);
        m_client = std::make_unique<TestClient>(false, m_server.port());
        ASSERT_TRUE(m_client->isConnected());
        m_connection = new TcpConnection(m_server.takeAccepted(), &m_owner);
        m_connection->setClientProtocolVersion(21);
        // The spy on the commit: the storage's connection reports every statement it runs.
        sqlite3_stmt* statement = m_storage->daoContext()->database()->prepareStmt(QStringLiteral("SELECT 1"));
        m_sqlite = sqlite3_db_handle(statement);
        sqlite3_finalize(statement);
        sqlite3_trace_v2(m_sqlite, SQLITE_TRACE_STMT, &CommitHoldTest::onStatement, this);
        // The spy on the worker's queue: what the connection hands its worker.
        QObject::connect(m_connection, &TcpConnection::sendToClientRequested, &m_owner,
            [this] { m_events.append(QStringLiteral("to worker")); });
    }

    void TearDown() override
    {
        sqlite3_trace_v2(m_sqlite, 0, nullptr, nullptr);
        m_storage.reset();
    }

    static int onStatement(unsigned, void* context, void* statement, void*)
    {
        if (qstrcmp(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)), "COMMIT") == 0) {
            static_cast<CommitHoldTest*>(context)->m_events.append(QStringLiteral("COMMIT"));
        }
        return 0;
    }

    void write(qint64 userId)
    {
        m_storage->userDao()->insertOrReplaceUser(User(userId, QStringLiteral("user") + QString::number(userId),
            QStringLiteral("hash"), UserStatus::Active, false, UserProperties(), 1, 2));
    }

    storage_impl::TransactionAutomator* automator() const
    {
        return m_storage->statementCache()->transactionAutomator();
    }

    QObject m_owner;
    TestServer m_server { false };
    std::unique_ptr<StorageImpl> m_storage;
    std::unique_ptr<TestClient> m_client;
    TcpConnection* m_connection = nullptr;
    sqlite3* m_sqlite = nullptr;
    QStringList m_events;
};

TEST_F(CommitHoldTest, WhatAWritingTurnSendsReachesTheWorkerAfterItsCommit)
{
    write(1);
    m_connection->sendToClient(ping(1));
    TcpConnectionList { m_connection }.sendToClient(ping(2));
    write(2);
    m_connection->sendToClient(ping(3));
    EXPECT_TRUE(m_events.isEmpty());
    EXPECT_EQ(CommitGate::instance().heldCount(), 3);

    ASSERT_TRUE(m_client->waitForPayloads(3));
    // One commit for the turn; the list send is not spied on, the two others come after it.
    EXPECT_EQ(m_events, (QStringList { "COMMIT", "to worker", "to worker" }));
    QList<qint32> ids;
    for (const QByteArray& payload : m_client->payloads) {
        ids.append(static_cast<client_server_protocol::PingRequest&>(*TestClient::decode(payload)).requestId());
    }
    EXPECT_EQ(ids, (QList<qint32> { 1, 2, 3 }));
}

TEST_F(CommitHoldTest, ATurnThatWroteNothingSendsAtOnce)
{
    m_storage->userDao()->selectAllUsers();
    m_connection->sendToClient(ping(1));
    EXPECT_EQ(m_events, QStringList { "to worker" });
    EXPECT_EQ(CommitGate::instance().heldCount(), 0);
    ASSERT_TRUE(m_client->waitForPayloads(1));
    EXPECT_EQ(m_events, QStringList { "to worker" });
}

TEST_F(CommitHoldTest, AFailedCommitClosesTheConnectionInsteadOfAnswering)
{
    // Deferred foreign keys make COMMIT itself fail.
    m_storage->daoContext()->execute("PRAGMA defer_foreign_keys = ON");
    m_storage->userPictureDao()->insertOrReplaceUserPicture(UserPicture(5, "img", UserPictureProperties(), 1, 2));
    m_connection->sendToClient(ping(1));
    TcpConnectionList { m_connection }.sendToClient(ping(2));
    const QPointer<TcpConnection> connection(m_connection);
    EXPECT_THROW(automator()->commit(), DataLayerException);
    // Called here outside any event loop, the commit's deferred deletions need a push that the
    // server's own event loop gives them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(m_client->waitForDisconnected());
    EXPECT_TRUE(connection.isNull());
    EXPECT_TRUE(m_client->payloads.isEmpty());
    EXPECT_EQ(m_events, QStringList { "COMMIT" });
    // The kept transaction is completed, so that the storage closes cleanly.
    write(5);
    ASSERT_TRUE(runUntil([this] { return !automator()->isTransactionPending(); }));
}

TEST_F(CommitHoldTest, AConnectionEndedInAWritingTurnDeliversWhatItWasSentFirst)
{
    write(1);
    m_connection->sendToClient(ping(1));
    delete m_connection;
    EXPECT_FALSE(m_client->isDisconnected);
    ASSERT_TRUE(m_client->waitForPayloads(1));
    EXPECT_TRUE(m_client->waitForDisconnected());
}

} // namespace commit_hold_test
