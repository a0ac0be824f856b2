#pragma once

#include "StringUtil.h"

#include <QList>
#include <QMap>

#include <functional>
#include <memory>

namespace storage_cache_impl {

// Every task of one transfer-task table by attachment id, loaded at the first operation;
// shared by the upload and the download task caches.
template <typename Task> class AttachmentTransferTaskMap {
public:
    using Loader = std::function<QList<Task>()>;

    explicit AttachmentTransferTaskMap(Loader loader)
        : m_loader(std::move(loader))
    {
    }

    // After the database write: the task replaces one with the same attachment id.
    void put(const Task& task) { tasks()->insert(task.attachmentId(), task); }
    void remove(qint64 attachmentId) { tasks()->remove(attachmentId); }
    Task value(qint64 attachmentId) { return tasks()->value(attachmentId); }
    // Ascending attachment id.
    QList<Task> values() { return tasks()->values(); }

    void clear() { m_tasksPtr.reset(); }
    // ClassName[number of tasks], 0 while nothing is loaded.
    QString toString(const QString& className) const
    {
        return className + QLatin1Char('[') + QString::number(m_tasksPtr ? m_tasksPtr->size() : 0) + QLatin1Char(']');
    }

private:
    // Built aside and put in place only when complete: a failed load is retried.
    QMap<qint64, Task>* tasks()
    {
        if (!m_tasksPtr) {
            auto loaded = std::make_unique<QMap<qint64, Task>>();
            for (const Task& task : m_loader()) {
                loaded->insert(task.attachmentId(), task);
            }
            m_tasksPtr = std::move(loaded);
        }
        return m_tasksPtr.get();
    }

    Loader m_loader;
    std::unique_ptr<QMap<qint64, Task>> m_tasksPtr;
};

} // namespace storage_cache_impl
