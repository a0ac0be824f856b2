/*
 * Passes the parent to QObject; a non-null parent deletes its children.
 */
#include "UserPictureEngine.h"

UserPictureEngine::UserPictureEngine(QObject* parent)
    : QObject(parent)
{
}
