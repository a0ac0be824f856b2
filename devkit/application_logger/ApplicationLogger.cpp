/*
 * Hands out one function-local static logger, which callers must not delete.
 */
#include "ApplicationLogger.h"

#include "ApplicationLoggerImpl.h"

ApplicationLogger* ApplicationLogger::instance()
{
    static application_logger_impl::ApplicationLoggerImpl logger;
    return &logger;
}
