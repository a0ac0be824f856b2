/*
 * Hands the parent to QObject, which deletes this engine along with it.
 */
#include "LocalDataItemEngine.h"

LocalDataItemEngine::LocalDataItemEngine(QObject* parent)
    : QObject(parent)
{
}
