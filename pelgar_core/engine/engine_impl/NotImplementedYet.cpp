/*
 * Writes the given operation name to Qt's critical log.
 */
#include "NotImplementedYet.h"

#include <QDebug>

namespace engine_impl {

void logNotImplementedYet(const char* function)
{
    qCritical() << "Not implemented yet:" << function;
}

} // namespace engine_impl
