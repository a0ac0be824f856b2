/*
 * Makes the store as a child of the server object and finds it again there by its object name, so
 * callers need only the server and the abstract interface.
 */
#include "AttachmentFileStorage.h"

#include "AttachmentFileStorageImpl.h"

#include <QDebug>

using attachment_file_storage_impl::AttachmentFileStorageImpl;

AttachmentFileStorage::AttachmentFileStorage(QObject* parent)
    : QObject(parent)
{
}

AttachmentFileStorage* AttachmentFileStorage::instance(QObject* server)
{
    // A null server ends like one without a store: a critical line and a null result.
    auto* store = server ? server->findChild<AttachmentFileStorageImpl*>(
                      AttachmentFileStorageImpl::storeObjectName(), Qt::FindDirectChildrenOnly)
                         : nullptr;
    if (!store) {
        qCritical() << "AttachmentFileStorage not found";
    }
    return store;
}

AttachmentFileStorage* createAttachmentFileStorage(Engine* engine, const QString& attachmentsDirectory, QObject* server)
{
    return new AttachmentFileStorageImpl(engine, attachmentsDirectory, server);
}
