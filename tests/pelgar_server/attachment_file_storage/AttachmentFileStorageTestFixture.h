#pragma once

#include "Attachment.h"
#include "AttachmentChecksumCalculator.h"
#include "AttachmentDao.h"
#include "AttachmentEngine.h"
#include "AttachmentFile.h"
#include "AttachmentFilePool.h"
#include "AttachmentFileStorageImpl.h"
#include "CommitGate.h"
#include "EventLoopWait.h"
#include "FileUtil.h"
#include "Room.h"
#include "RoomDao.h"
#include "TestEnvironment.h"
#include "TestPrinters.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "User.h"
#include "UserDao.h"
#include "engine_impl/EngineImpl.h"
#include "storage_impl/StorageImpl.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

using attachment_file_storage_impl::AttachmentChecksumCalculator;
using attachment_file_storage_impl::AttachmentFile;
using attachment_file_storage_impl::AttachmentFileStorageImpl;

inline void PrintTo(const AppendAttachmentChunkError& value, std::ostream* os)
{
    *os << value.name().toStdString();
}

inline void PrintTo(const AttachmentState& value, std::ostream* os)
{
    *os << value.name().toStdString();
}

// Bytes that differ from one position to the next, so a misplaced chunk shows.
inline QByteArray patternBytes(qsizetype size, quint32 seed = 1)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char((quint32(i) + seed) * 2654435761u >> 13);
    }
    return bytes;
}

inline QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// Paths this process holds open; a removed file shows with " (deleted)" behind its path.
// Runs the event loop until the condition holds, deleting what was left for deletion later
// (a nested processEvents does not).
inline bool runUntilWithDeletes(const std::function<bool()>& condition)
{
    return runUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return condition();
    });
}

using test_support::isHeldOpen;

// A store under a fresh temporary folder, owned by a stand-in server object, over an engine
// on a fresh database holding user 1, room 2 and its message 10. Progress reports are recorded
// as "room/attachment/bytes".
class AttachmentFileStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = test_support::makeScratchDir(QStringLiteral("attachment_files"));
        m_attachmentsDirectory = m_root + QStringLiteral("/attachments");
        m_storage = new StorageImpl(m_root + QStringLiteral("/pelgar.db"), nullptr);
        m_engine = std::make_unique<engine_impl::EngineImpl>(m_storage, nullptr);
        m_server = std::make_unique<QObject>();
        m_store = static_cast<AttachmentFileStorageImpl*>(
            createAttachmentFileStorage(m_engine.get(), m_attachmentsDirectory, m_server.get()));
        QObject::connect(m_store, &AttachmentFileStorage::attachmentUploadProgress,
            [this](qint64 roomId, qint64 attachmentId, qint64 bytes) {
                m_progress.append(QStringLiteral("%1/%2/%3").arg(roomId).arg(attachmentId).arg(bytes));
            });
        storage()->userDao()->insertOrReplaceUser(User(1, QStringLiteral("user1"), QStringLiteral("hash"),
            UserStatus::Active, false, UserProperties(), 1000, 1000));
        addRoomWithMessage(2, 10);
        // Committed: whole files written from here on go into place at once, as outside a turn
        // that writes.
        ASSERT_TRUE(endTurn());
    }

    // Runs the event loop until the turn's transaction has committed and what waited for it ran.
    static bool endTurn()
    {
        return runUntil([] { return !CommitGate::instance().isHolding(); });
    }

    void TearDown() override
    {
        m_server.reset();
        m_engine.reset();
    }

    Storage* storage() { return m_storage; }
    AttachmentEngine* attachments() { return m_engine->attachmentEngine(); }

    void addRoomWithMessage(qint64 roomId, qint64 textMessageId, qint64 createdUtcMillis = 3000)
    {
        storage()->roomDao()->insertOrReplaceRoom(
            Room(roomId, RoomType::Public, QStringLiteral("room%1").arg(roomId), RoomProperties(), 2000, 2000));
        addMessage(roomId, textMessageId, createdUtcMillis);
    }

    void addMessage(qint64 roomId, qint64 textMessageId, qint64 createdUtcMillis = 3000)
    {
        storage()->textMessageDao()->insertTextMessage(
            TextMessage(textMessageId, 1, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                QStringLiteral("text"), TextMessageProperties(), createdUtcMillis, createdUtcMillis));
    }

    // An uploading attachment of the message whose client declared this checksum.
    void addAttachment(qint64 attachmentId, qint64 fileSize, const QByteArray& declaredChecksum,
        qint64 textMessageId = 10, qint64 roomId = 2)
    {
        storage()->attachmentDao()->insertAttachment(Attachment(attachmentId, textMessageId, roomId,
            AttachmentState::UploadFromClientToServerInProgress, QStringLiteral("file%1.bin").arg(attachmentId),
            fileSize, declaredChecksum, AttachmentProperties(), 500, 600));
    }

    AttachmentState stateOf(qint64 attachmentId)
    {
        return attachments()->attachmentByAttachmentId(attachmentId).attachmentState();
    }

    bool waitForState(qint64 attachmentId, const AttachmentState& state)
    {
        return runUntil([&] { return stateOf(attachmentId) == state; });
    }

    // Every chunk in order; the first error ends it.
    AppendAttachmentChunkError upload(qint64 attachmentId, const QByteArray& content, qsizetype chunkSize)
    {
        qsizetype offset = 0;
        do {
            const QByteArray chunk = content.mid(offset, chunkSize);
            const AppendAttachmentChunkError error
                = m_store->appendAttachmentChunk(attachmentId, offset, chunk, content.size());
            if (error != AppendAttachmentChunkError::Ok) {
                return error;
            }
            offset += chunk.size();
        } while (offset < content.size());
        return AppendAttachmentChunkError::Ok;
    }

    QByteArray storedBytes(qint64 attachmentId) const
    {
        QFile file(m_store->attachmentFilePathName(attachmentId));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QString m_root;
    QString m_attachmentsDirectory;
    // Owned by the engine.
    StorageImpl* m_storage = nullptr;
    std::unique_ptr<engine_impl::EngineImpl> m_engine;
    std::unique_ptr<QObject> m_server;
    AttachmentFileStorageImpl* m_store = nullptr;
    QStringList m_progress;
};
