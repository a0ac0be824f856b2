/*
 * Passes only the parent to QObject; subclasses supply all message operations.
 */
#include "TextMessageEngine.h"

TextMessageEngine::TextMessageEngine(QObject* parent)
    : QObject(parent)
{
}
