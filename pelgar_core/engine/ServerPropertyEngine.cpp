/*
 * Passes only the parent to QObject; subclasses read and store the settings.
 */
#include "ServerPropertyEngine.h"

ServerPropertyEngine::ServerPropertyEngine(QObject* parent)
    : QObject(parent)
{
}
