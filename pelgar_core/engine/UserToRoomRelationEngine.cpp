/*
 * Passes the parent to QObject; a non-null parent deletes its children.
 */
#include "UserToRoomRelationEngine.h"

UserToRoomRelationEngine::UserToRoomRelationEngine(QObject* parent)
    : QObject(parent)
{
}
