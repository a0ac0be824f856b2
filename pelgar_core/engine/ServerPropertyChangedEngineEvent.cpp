/*
 * Holds its own copies of the property as written and as it was before, so receivers can tell what
 * changed without reading anything. The text form names the new state first and the old one after
 * it.
 */
#include "ServerPropertyChangedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

ServerPropertyChangedEngineEvent::ServerPropertyChangedEngineEvent(
    const ServerProperty& serverProperty, const ServerProperty& oldServerProperty)
    : EngineEvent(EngineEventType::ServerPropertyChanged)
    , m_serverProperty(serverProperty)
    , m_oldServerProperty(oldServerProperty)
{
}

QString ServerPropertyChangedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(ServerPropertyChangedEngineEvent))
        .add(QStringLiteral("m_serverProperty.toString()"), m_serverProperty.toString())
        .add(QStringLiteral("m_oldServerProperty.toString()"), m_oldServerProperty.toString())
        .toString();
}
