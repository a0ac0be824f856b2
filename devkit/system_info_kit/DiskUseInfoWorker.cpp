#include "DiskUseInfoWorker.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QMetaMethod>
#include <QStorageInfo>

namespace system_info_kit_impl {

namespace {

const QString& workerName()
{
    static const QString name = QStringLiteral("DiskUseInfoWorker");
    return name;
}

} // namespace

DiskUseInfoWorker::DiskUseInfoWorker(const QString& path, QObject* parent)
    : SamplingThread(parent)
    , m_path(path)
{
    setObjectName(workerName());
}

DiskUseInfoWorker::~DiskUseInfoWorker()
{
    if (isRunning()) {
        stopWorkerThread(this);
    }
}

DiskUseInfoWorker* DiskUseInfoWorker::forPath(const QString& path)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app) {
        for (QObject* child : app->children()) {
            auto* worker = qobject_cast<DiskUseInfoWorker*>(child);
            if (worker && worker->objectName() == workerName() && worker->path() == path) {
                return worker;
            }
        }
    }
    return new DiskUseInfoWorker(path, app);
}

void DiskUseInfoWorker::applyStartStopRule()
{
    if (isSignalConnected(QMetaMethod::fromSignal(&DiskUseInfoWorker::diskUseInfoChanged))) {
        if (!isRunning()) {
            start(QThread::LowestPriority);
        }
        return;
    }
    if (isRunning()) {
        stopWorkerThread(this);
    }
    // Unnamed, it is no longer found by forPath, so a monitor made before the deletion
    // gets a new worker instead of this dying one.
    setObjectName(QString());
    deleteLater();
}

void DiskUseInfoWorker::sampleAndEmit()
{
    const DiskUseInfo info = sample();
    if (!isInterruptionRequested()) {
        emit diskUseInfoChanged(info);
    }
}

DiskUseInfo DiskUseInfoWorker::sample()
{
    const QFileInfo fileInfo(m_path);
    qint64 used = 0;
    if (fileInfo.isFile()) {
        used = fileInfo.size();
    } else if (fileInfo.isDir()) {
        QDirIterator it(m_path, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // A walk of a large tree must not hold up a stop.
            if (isInterruptionRequested()) {
                return DiskUseInfo();
            }
            it.next();
            used += it.fileInfo().size();
        }
    } else {
        return DiskUseInfo();
    }
    // The volume of the path itself: a directory may be a mount point of its own.
    const QStorageInfo storage(fileInfo.absoluteFilePath());
    return DiskUseInfo(m_path, storage.bytesTotal(), storage.bytesFree(), used);
}

} // namespace system_info_kit_impl
