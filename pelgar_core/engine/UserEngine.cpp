/*
 * Passes the parent to QObject; a non-null parent deletes its children.
 */
#include "UserEngine.h"

UserEngine::UserEngine(QObject* parent)
    : QObject(parent)
{
}
