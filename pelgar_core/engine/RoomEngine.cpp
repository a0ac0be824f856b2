/*
 * Passes only the parent to QObject; subclasses supply all room operations.
 */
#include "RoomEngine.h"

RoomEngine::RoomEngine(QObject* parent)
    : QObject(parent)
{
}
