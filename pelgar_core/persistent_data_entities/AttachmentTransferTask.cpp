/*
 * Holds the text form shared by upload and download tasks. The template's body is out of reach of
 * other source files, so it is instantiated here for both state types.
 */
#include "AttachmentTransferTask.h"

#include "AttachmentDownloadTaskState.h"
#include "AttachmentUploadTaskState.h"

#include "ToStringBuilder.h"

template <typename State> QString AttachmentTransferTask<State>::toString(const QString& className) const
{
    return ToStringBuilder(className)
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_attachmentId"), QString::number(m_attachmentId))
        .add(QStringLiteral("m_filePathName"), m_filePathName)
        .add(QStringLiteral("m_state.name()"), m_state.name())
        .toString();
}

// A further state type needs its own line here, or its toString() will fail to link.
template class AttachmentTransferTask<AttachmentUploadTaskState>;
template class AttachmentTransferTask<AttachmentDownloadTaskState>;
