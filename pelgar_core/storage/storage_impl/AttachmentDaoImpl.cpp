#include "AttachmentDaoImpl.h"

#include "Attachment.h"
#include "AttachmentSet.h"
#include "DaoContext.h"
#include "DataLayerException.h"
#include "EntityIdToLastModifiedMap.h"
#include "IdCounter.h"

namespace storage_impl {

namespace attachment_dao_sql {
constexpr char kCreateTable[]
    = "CREATE TABLE IF NOT EXISTS ATTACHMENT (ATTACHMENT_ID INTEGER PRIMARY KEY, TEXT_MESSAGE_ID INTEGER NOT NULL, "
      "ROOM_ID INTEGER NOT NULL, ATTACHMENT_STATE INTEGER NOT NULL, FILE_NAME TEXT, FILE_SIZE INTEGER NOT NULL, "
      "FILE_CHECKSUM BLOB, PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT "
      "NULL, FOREIGN KEY (TEXT_MESSAGE_ID) REFERENCES TEXT_MESSAGE (TEXT_MESSAGE_ID), FOREIGN KEY (ROOM_ID) REFERENCES "
      "ROOM (ROOM_ID))";
} // namespace attachment_dao_sql

namespace {

// The operations of this table are still to be written.
[[noreturn]] void throwAttachmentDaoImplNotImplemented(const char* operation)
{
    throw DataLayerException(
        QStringLiteral("AttachmentDaoImpl::") + QLatin1String(operation), QStringLiteral("Not implemented."));
}

} // namespace

AttachmentDaoImpl::AttachmentDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->execute(QString::fromLatin1(attachment_dao_sql::kCreateTable));
    m_context->createIndexes(
        QStringLiteral("ATTACHMENT"), { QStringLiteral("TEXT_MESSAGE_ID"), QStringLiteral("ROOM_ID") });
}

qint64 AttachmentDaoImpl::nextAttachmentId()
{
    return m_context->idCounter()->nextId(EntityType::Attachment);
}

void AttachmentDaoImpl::insertAttachment(const Attachment&)
{
    throwAttachmentDaoImplNotImplemented("insertAttachment");
}

void AttachmentDaoImpl::updateAttachment(const Attachment&)
{
    throwAttachmentDaoImplNotImplemented("updateAttachment");
}

void AttachmentDaoImpl::deleteAttachmentByAttachmentId(qint64)
{
    throwAttachmentDaoImplNotImplemented("deleteAttachmentByAttachmentId");
}

void AttachmentDaoImpl::deleteAttachmentsByRoomId(qint64)
{
    throwAttachmentDaoImplNotImplemented("deleteAttachmentsByRoomId");
}

Attachment AttachmentDaoImpl::selectAttachmentByAttachmentId(qint64)
{
    throwAttachmentDaoImplNotImplemented("selectAttachmentByAttachmentId");
}

AttachmentSet AttachmentDaoImpl::selectAttachmentsByTextMessageId(qint64)
{
    throwAttachmentDaoImplNotImplemented("selectAttachmentsByTextMessageId");
}

AttachmentSet AttachmentDaoImpl::selectAttachmentsByAttachmentIds(const FlatSet<qint64>&)
{
    throwAttachmentDaoImplNotImplemented("selectAttachmentsByAttachmentIds");
}

EntityIdToLastModifiedMap AttachmentDaoImpl::selectAttachmentIdToLastModifiedByRoomIdAndRange(
    qint64, const EntityIdRange&)
{
    throwAttachmentDaoImplNotImplemented("selectAttachmentIdToLastModifiedByRoomIdAndRange");
}

EntityIdToLastModifiedMap AttachmentDaoImpl::selectAttachmentIdToLastModifiedByRoomId(qint64)
{
    throwAttachmentDaoImplNotImplemented("selectAttachmentIdToLastModifiedByRoomId");
}

FlatSet<qint64> AttachmentDaoImpl::selectAttachmentIdsByUserId(qint64)
{
    throwAttachmentDaoImplNotImplemented("selectAttachmentIdsByUserId");
}

void AttachmentDaoImpl::deleteAttachmentsByTextMessageId(qint64)
{
    throwAttachmentDaoImplNotImplemented("deleteAttachmentsByTextMessageId");
}

void AttachmentDaoImpl::deleteAttachmentsByUserId(qint64)
{
    throwAttachmentDaoImplNotImplemented("deleteAttachmentsByUserId");
}

QByteArray AttachmentDaoImpl::selectAttachmentPagesChecksum(qint64, int)
{
    throwAttachmentDaoImplNotImplemented("selectAttachmentPagesChecksum");
}

qint64 AttachmentDaoImpl::selectAttachmentCount()
{
    throwAttachmentDaoImplNotImplemented("selectAttachmentCount");
}

} // namespace storage_impl
