#pragma once

#include "AesCrypt.h"
#include "Engine.h"
#include "EventLoopWait.h"
#include "LogCapture.h"
#include "PushNotificationOptions.h"
#include "PushServiceSettings.h"
#include "PushTestPeers.h"
#include "ServerPropertyEngine.h"
#include "TestEnvironment.h"
#include "TestPrinters.h"
#include "engine_impl/EngineImpl.h"
#include "impl/PushTokenManager.h"
#include "storage_impl/StorageImpl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

// The warning lines that start with the text, and the lines they say were held back before
// them.
struct LimitedWarnings {
    int lines = 0;
    qint64 heldBack = 0;

    LimitedWarnings(const LogCapture& log, const QString& start)
    {
        static const QRegularExpression heldBackCount(QStringLiteral("\\((\\d+) more since the last such line\\)$"));
        for (const QString& text : log.texts(QtWarningMsg)) {
            if (text.startsWith(start)) {
                ++lines;
                heldBack += heldBackCount.match(text).captured(1).toLongLong();
            }
        }
    }

    qint64 told() const { return lines + heldBack; }

    // Waits for the end of the last interval: then the lines tell each event once.
    static qint64 toldOnceInterval(const LogCapture& log, const QString& start, qint64 events)
    {
        runUntil([&] { return LimitedWarnings(log, start).told() >= events; }, kGenerousWaitMs);
        return LimitedWarnings(log, start).told();
    }
};

// An engine over a fresh database.
class PushEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("2.6.1.25092914"));
        const QString databasePath
            = test_support::makeScratchDir(QStringLiteral("push")) + QStringLiteral("/pelgar.db");
        m_engine = std::make_unique<engine_impl::EngineImpl>(new StorageImpl(databasePath, nullptr), nullptr);
    }

    void TearDown() override { m_engine.reset(); }

    Engine* engine() const { return m_engine.get(); }

    void setPushNotificationsEnabled(bool enabled)
    {
        m_engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(enabled));
    }

private:
    std::unique_ptr<engine_impl::EngineImpl> m_engine;
};

// The stand-ins of the push-token service and of the two push services (one HTTP/2 peer for
// Apple's production service and Firebase, one for Apple's development service), shared by the
// tests of a suite and emptied before each test.
class PushTest : public PushEngineTest {
protected:
    static void SetUpTestSuite()
    {
        const TestCertificateAuthority& authority = TestCertificateAuthority::instance(QStringLiteral("Push Test CA"));
        s_tokenPeer = new TestPushPeer(TestPushPeer::TokenService, authority);
        s_pushPeer = new TestPushPeer(TestPushPeer::Http2Service, authority);
        s_developmentPeer = new TestPushPeer(TestPushPeer::Http2Service, authority);
    }

    static void TearDownTestSuite()
    {
        delete s_tokenPeer;
        delete s_pushPeer;
        delete s_developmentPeer;
        s_tokenPeer = s_pushPeer = s_developmentPeer = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_tokenPeer->isRunning() && s_pushPeer->isRunning() && s_developmentPeer->isRunning());
        for (TestPushPeer* peer : { s_tokenPeer, s_pushPeer, s_developmentPeer }) {
            peer->clearRequests();
            peer->setAnswer(200, QByteArray());
        }
        PushEngineTest::SetUp();
    }

    // Every service on its peer; the push services trusted only through the given authority.
    static PushServiceSettings peerSettings(const QString& caName = QStringLiteral("Push Test CA"))
    {
        PushServiceSettings settings;
        settings.pushTokenServiceAddress = s_tokenPeer->address();
        settings.apnsProductionAddress = s_pushPeer->address();
        settings.apnsDevelopmentAddress = s_developmentPeer->address();
        settings.fcmAddress = s_pushPeer->address();
        settings.fcmProjectId = QStringLiteral("test-project");
        settings.iosBundleId = QStringLiteral("com.example.messenger");
        settings.pushServiceCaCertificates = { TestCertificateAuthority::instance(caName).caCertificate };
        return settings;
    }

    // A reply of the push-token service; a token with an empty text is left out.
    static QByteArray tokensReply(
        const QString& apnsToken, qint64 apnsSecondsLeft, const QString& fcmToken, qint64 fcmSecondsLeft)
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QJsonObject tokens;
        if (!apnsToken.isEmpty()) {
            tokens.insert(QLatin1String("apns"),
                QJsonObject { { QLatin1String("access_token"), apnsToken },
                    { QLatin1String("expiration_time"), now + apnsSecondsLeft } });
        }
        if (!fcmToken.isEmpty()) {
            tokens.insert(QLatin1String("fcm"),
                QJsonObject { { QLatin1String("access_token"), fcmToken },
                    { QLatin1String("expiration_time"), now + fcmSecondsLeft } });
        }
        return QJsonDocument(QJsonObject { { QLatin1String("tokens"), tokens } }).toJson();
    }

    // Waits for the one request a peer is to receive and makes sure no second one follows.
    static RecordedRequest onlyRequest(TestPushPeer* peer)
    {
        EXPECT_TRUE(peer->waitForRequests(1));
        runFor(200);
        const QList<RecordedRequest> requests = peer->requests();
        EXPECT_EQ(requests.size(), 1);
        return requests.isEmpty() ? RecordedRequest() : requests.first();
    }

    // The Base64 text of an encrypted payload member, decrypted with the key.
    static QByteArray decryptPayload(const QString& text, const QByteArray& key)
    {
        return AesCrypt().decrypt(QByteArray::fromBase64(text.toLatin1()), key);
    }

    static QJsonObject jsonObject(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

    static inline const QByteArray kEncryptionKey = QByteArray("0123456789abcdef0123456789abcdef");

    static inline TestPushPeer* s_tokenPeer = nullptr;
    static inline TestPushPeer* s_pushPeer = nullptr;
    static inline TestPushPeer* s_developmentPeer = nullptr;
};

// A token manager that holds the tokens "apns-token" and "fcm-token", for the push clients.
class PushClientTest : public PushTest {
protected:
    void SetUp() override
    {
        PushTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        s_tokenPeer->setAnswer(200, tokensReply(QStringLiteral("apns-token"), 3600, QStringLiteral("fcm-token"), 3600));
        m_pushTokenManager
            = std::make_unique<push_notification_sender_impl::PushTokenManager>(engine(), nullptr, peerSettings());
        ASSERT_TRUE(runUntil([this] { return !m_pushTokenManager->fcmAccessToken().isEmpty(); }));
    }

    void TearDown() override
    {
        m_pushTokenManager.reset();
        PushEngineTest::TearDown();
    }

    push_notification_sender_impl::PushTokenManager* pushTokenManager() const { return m_pushTokenManager.get(); }

private:
    std::unique_ptr<push_notification_sender_impl::PushTokenManager> m_pushTokenManager;
};
