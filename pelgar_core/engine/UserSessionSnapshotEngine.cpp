/*
 * Passes the parent to QObject; a non-null parent deletes its children.
 */
#include "UserSessionSnapshotEngine.h"

UserSessionSnapshotEngine::UserSessionSnapshotEngine(QObject* parent)
    : QObject(parent)
{
}
