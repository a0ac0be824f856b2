#pragma once

#include "ServerTestFixture.h"

#include "EntityIdToLastModifiedMap.h"
#include "EventLoopWait.h"
#include "LogCapture.h"
#include "Populator.h"
#include "TestDataFillerContext.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"

#include <QDir>
#include <QFile>

namespace filler_test {

// A server over a fresh database (push notifications off) on the real clock, and folders of
// source files for demonstration data sets.
class FillerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_scratchDir = test_support::makeScratchDir(QStringLiteral("filler"));
        m_storage = new StorageImpl(m_scratchDir + QStringLiteral("/pelgar.db"), nullptr);
        m_engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(m_storage, nullptr), nullptr);
        m_engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
        m_engine->serverPropertyEngine()->setSelfSignedSslCertificateOptions(server_test::storedTestCertificate());
        m_server = std::make_unique<PelgarServer>(server_test::testConfig(), m_engine.get(), nullptr);
    }

    void TearDown() override
    {
        endTurn();
        m_server.reset();
        m_engine.reset();
    }

    void endTurn()
    {
        ASSERT_TRUE(
            runUntil([this] { return !m_storage->statementCache()->transactionAutomator()->isTransactionPending(); },
                kGenerousWaitMs));
    }

    // A file under the scratch folder, its folders made as needed; returns its path.
    QString writeFile(const QString& relativePath, const QByteArray& content)
    {
        const QString path = m_scratchDir + QLatin1Char('/') + relativePath;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // A context over a configuration written beside the scratch folder's source folders.
    initial_data_filler_impl::TestDataFillerContext* context(const QByteArray& json)
    {
        TestDataFillerConfig config;
        QString errorText;
        EXPECT_TRUE(TestDataFillerConfig::fromJson(json, m_scratchDir, &config, &errorText)) << errorText.toStdString();
        m_contexts.push_back(std::make_unique<initial_data_filler_impl::TestDataFillerContext>(config, m_server.get()));
        return m_contexts.back().get();
    }

    // Runs a populator until it is done and gone.
    void runPopulator(initial_data_filler_impl::Populator* populator)
    {
        bool isDone = false;
        QObject::connect(populator, &initial_data_filler_impl::Populator::done, [&isDone] { isDone = true; });
        const QPointer<QObject> guard = populator;
        populator->startAndDeleteLaterWhenDone();
        ASSERT_TRUE(runUntil([&] { return isDone; }, 60000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull());
        // Its last writes commit when the turn ends, and whole files go into place only then.
        endTurn();
    }

    Engine* engine() const { return m_engine.get(); }

    // Top level and replies, ascending by id.
    QList<TextMessage> messagesIn(qint64 roomId) const
    {
        QList<TextMessage> messages;
        const QList<qint64> ids = m_engine->textMessageEngine()->textMessageIdToLastModifiedByRoomId(roomId).keys();
        for (const qint64 id : ids) {
            messages.append(m_engine->textMessageEngine()->textMessageByTextMessageId(id));
        }
        return messages;
    }

    QString m_scratchDir;
    StorageImpl* m_storage = nullptr;
    std::unique_ptr<engine_impl::EngineImpl> m_engine;
    std::unique_ptr<PelgarServer> m_server;
    std::vector<std::unique_ptr<initial_data_filler_impl::TestDataFillerContext>> m_contexts;
};

} // namespace filler_test
