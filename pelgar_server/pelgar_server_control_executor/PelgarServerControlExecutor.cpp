/*
 * Builds the concrete executor behind the abstract interface, so callers need only the public
 * header.
 */
#include "PelgarServerControlExecutor.h"

#include "pelgar_server_control_executor_impl/PelgarServerControlExecutorImpl.h"

PelgarServerControlExecutor::PelgarServerControlExecutor(QObject* parent)
    : QObject(parent)
{
}

PelgarServerControlExecutor* PelgarServerControlExecutor::create(
    Engine* engine, const HostPort& controlServer, const HostPort& ownListenAddress, QObject* parent)
{
    // Creating it and returning it as the base pointer both need the implementation's full
    // definition.
    return new pelgar_server_control_executor_impl::PelgarServerControlExecutorImpl(
        engine, controlServer, ownListenAddress, parent);
}
