/*
 * Passes the parent to QObject, whose ownership rules then apply to the engine.
 */
#include "AttachmentEngine.h"

AttachmentEngine::AttachmentEngine(QObject* parent)
    : QObject(parent)
{
}
