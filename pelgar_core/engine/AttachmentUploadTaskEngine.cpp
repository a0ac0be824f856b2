/*
 * Hands the parent to QObject, which deletes this engine along with it.
 */
#include "AttachmentUploadTaskEngine.h"

AttachmentUploadTaskEngine::AttachmentUploadTaskEngine(QObject* parent)
    : QObject(parent)
{
}
