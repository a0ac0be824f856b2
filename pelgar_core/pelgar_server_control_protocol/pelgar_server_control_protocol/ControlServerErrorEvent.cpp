/*
 * Carries one text that explains an error, to and from its single item; it is no Response and has
 * no request id, so it cannot be matched to a request.
 */
#include "pelgar_server_control_protocol/ControlServerErrorEvent.h"

#include "ArgList.h"

namespace pelgar_server_control_protocol {

ServerErrorEvent::ServerErrorEvent()
    : NetworkMessage(NetworkMessageType::ServerErrorEvent, true)
{
}

ServerErrorEvent::ServerErrorEvent(const QString& explanation)
    : NetworkMessage(NetworkMessageType::ServerErrorEvent, false)
    , m_explanation(explanation)
{
}

// An empty explanation that was read successfully still gives a usable event; only a failed read
// gives the null one.
ServerErrorEvent ServerErrorEvent::fromArgs(const ArgList& args)
{
    QString explanation;
    if (!args.getString(0, &explanation)) {
        logWrongArgs(args);
        return ServerErrorEvent();
    }
    return ServerErrorEvent(explanation);
}

ArgList ServerErrorEvent::toArgs() const
{
    ArgList args;
    args.appendString(m_explanation);
    return args;
}

QString ServerErrorEvent::toString() const
{
    if (isNull()) {
        return QStringLiteral("ServerErrorEvent[Null]");
    }
    // Joined by hand, so a "%1" inside the explanation stays as it is.
    return QStringLiteral("ServerErrorEvent[m_explanation=") + m_explanation + QLatin1Char(']');
}

} // namespace pelgar_server_control_protocol
