/*
 * Measures the disk use of a path on a low-priority thread and emits finished readings as a
 * signal. forPath finds or makes the worker among the children of the application object;
 * applyStartStopRule then starts or retires it by whether diskUseInfoChanged has a receiver, so
 * connect before calling it. A stop request cuts a directory walk short, and that reading is
 * dropped.
 */
#include "DiskUseInfoWorker.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QMetaMethod>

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
    // Has to happen in this destructor, not in a base one: the running thread calls sampleAndEmit
    // and reads m_path, which both belong to this class.
    stopAndWaitForEnd();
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
    // Unnamed, it is no longer found by forPath, so a monitor made before the deletion
    // gets a new worker instead of this dying one.
    setObjectName(QString());
    // Can hold up the caller for as long as stopWorkerThread waits, when a sample is slow to
    // notice the request.
    stopAndDeleteLater();
}

void DiskUseInfoWorker::sampleAndEmit()
{
    const DiskUseInfo info = sample();
    // An interrupted walk returns a null reading, which receivers would otherwise take for a
    // failed measurement.
    if (!isInterruptionRequested()) {
        emit diskUseInfoChanged(info);
    }
}

DiskUseInfo DiskUseInfoWorker::sample()
{
    const QFileInfo fileInfo(m_path);
    if (!fileInfo.isDir()) {
        return DiskUseInfo::ofFile(m_path);
    }
    qint64 used = 0;
    QDirIterator it(m_path, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // A walk of a large tree must not hold up a stop.
        if (isInterruptionRequested()) {
            return DiskUseInfo();
        }
        it.next();
        // Sums file lengths, not the blocks taken on disk; symbolic links are filtered out above.
        used += it.fileInfo().size();
    }
    return DiskUseInfo::withVolumeOf(m_path, used);
}

} // namespace system_info_kit_impl
