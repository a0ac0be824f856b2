#pragma once

#include <QString>

// The members shared by the upload and download task records; State is the task kind's
// state enumeration. There are no setters: a changed task is built anew.
template <typename State> class AttachmentTransferTask {
public:
    AttachmentTransferTask() = default;
    AttachmentTransferTask(qint64 attachmentId, const QString& filePathName, const State& state)
        : m_isNull(false)
        , m_attachmentId(attachmentId)
        , m_filePathName(filePathName)
        , m_state(state)
    {
    }

    bool isNull() const { return m_isNull; }
    qint64 attachmentId() const { return m_attachmentId; }
    QString filePathName() const { return m_filePathName; }
    State state() const { return m_state; }

protected:
    // The text form under the task kind's class name.
    QString toString(const QString& className) const;

private:
    bool m_isNull = true;
    qint64 m_attachmentId = 0;
    QString m_filePathName;
    State m_state = State::Active;
};
