/*
 * Checks session creation, the idle sweep of the session pool and the way the TCP server takes
 * over sockets. Nothing here listens on a port or runs an event loop: the tests set access times,
 * call the sweep and emit socket signals by hand. QPointer shows deletions, since it turns null
 * once its object is destroyed.
 */
#include "HttpSession.h"
#include "HttpServer.h"
#include "HttpSessionPool.h"
#include "impl/HttpKitTcpServer.h"

#include "LogCapture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QSslSocket>

#include <gtest/gtest.h>

TEST(HttpSessionTest, IdsAreFortyLowerCaseHexDigits)
{
    HttpServer server;
    const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{40}$"));
    QSet<QString> ids;
    for (int i = 0; i < 50; ++i) {
        // The session has no parent to delete it, so the unique_ptr owns it for one pass of the
        // loop.
        std::unique_ptr<HttpSession> session(server.createSession());
        EXPECT_TRUE(pattern.match(session->id()).hasMatch()) << session->id().toStdString();
        EXPECT_EQ(session->parent(), nullptr);
        EXPECT_LE(qAbs(session->lastAccessTime() - QDateTime::currentMSecsSinceEpoch()), 60000);
        ids.insert(session->id());
    }
    EXPECT_EQ(ids.size(), 50);
}

TEST(HttpSessionTest, SweepDeletesOnlySessionsIdleForMoreThanThirtyMinutes)
{
    HttpServer server;
    HttpSessionPool* pool = server.sessionPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->parent(), &server);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QPointer<HttpSession> expired = server.createSession();
    // One second past the limit, so the sweep must delete it.
    expired->setLastAccessTime(now - HttpSessionPool::kMaxIdleMsecs - 1000);
    // A margin for the time the sweep itself reads: idle well within the limit stays.
    QPointer<HttpSession> recent = server.createSession();
    recent->setLastAccessTime(now - HttpSessionPool::kMaxIdleMsecs + 60000);
    QPointer<HttpSession> deletedByOwner = server.createSession();
    for (HttpSession* session : { expired.data(), recent.data(), deletedByOwner.data() }) {
        pool->add(session);
    }
    EXPECT_EQ(pool->find(recent->id()), recent.data());
    // Deleting a session from outside must also take it out of the pool: three added, one deleted,
    // two left.
    delete deletedByOwner.data();
    EXPECT_EQ(pool->count(), 2);

    pool->service();
    EXPECT_TRUE(expired.isNull());
    // Stops the test here if the sweep took this session, because it is dereferenced below.
    ASSERT_FALSE(recent.isNull());
    EXPECT_EQ(pool->count(), 1);
    EXPECT_EQ(pool->find(QStringLiteral("nothing")), nullptr);
    delete recent.data();
    EXPECT_EQ(pool->count(), 0);
}

TEST(HttpKitTcpServerTest, PlainSocketIsAnnouncedAtOnceAndDeletedWhenItDisconnects)
{
    http_server_core_impl::TcpServer server;
    QList<QTcpSocket*> announced;
    QObject::connect(&server, &http_server_core_impl::TcpServer::newConnection,
        [&announced](QTcpSocket* socket) { announced.append(socket); });
    QPointer<QTcpSocket> plain = new QTcpSocket();
    server.adopt(plain);
    ASSERT_EQ(announced.size(), 1);
    emit plain->disconnected();
    // Deferred deletes wait for an event loop, so they are flushed by hand before the pointer is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(plain.isNull());

    // A TLS socket waits for its handshake.
    QPointer<QSslSocket> tls = new QSslSocket();
    server.adopt(tls);
    EXPECT_EQ(announced.size(), 1);
    LogCapture log;
    emit tls->peerVerifyError(QSslError(QSslError::CertificateExpired));
    emit tls->sslErrors({ QSslError(QSslError::HostNameMismatch), QSslError(QSslError::CertificateUntrusted) });
    // One message for the peer verify error plus one for each of the two listed errors makes
    // three.
    EXPECT_EQ(log.texts(QtDebugMsg).size(), 3);
    EXPECT_TRUE(log.texts(QtDebugMsg).first().startsWith(QStringLiteral("SSL Socket peer verify error: ")));
    emit tls->encrypted();
    EXPECT_EQ(announced.size(), 2);
    // No disconnect was emitted for this socket, so the test deletes it itself.
    delete tls.data();
}
