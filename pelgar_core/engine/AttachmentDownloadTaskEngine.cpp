/*
 * Passes the parent to QObject; a non-null parent deletes the engine with itself.
 */
#include "AttachmentDownloadTaskEngine.h"

AttachmentDownloadTaskEngine::AttachmentDownloadTaskEngine(QObject* parent)
    : QObject(parent)
{
}
