/*
 * Delivers crash report texts as one string list. Reading and writing both go through the table
 * from fields(), while the printed form is put together by hand.
 */
#include "ServerCrashReportsResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

ServerCrashReportsResponse::ServerCrashReportsResponse()
    : Response(kType)
{
}

// The base error stays at its default, as the message has no item to carry another.
ServerCrashReportsResponse::ServerCrashReportsResponse(qint32 requestId, const QStringList& crashReports)
    : Response(kType, requestId, ResponseError())
    , m_crashReports(crashReports)
{
}

const MessageFields<ServerCrashReportsResponse>& ServerCrashReportsResponse::fields()
{
    using R = ServerCrashReportsResponse;
    static const MessageFields<R> fields(
        {
            { &R::m_crashReports, arg_item::StringList, "m_crashReports.size()", field_text::size },
        },
        { .hasErrorItem = false });
    return fields;
}

ServerCrashReportsResponse ServerCrashReportsResponse::fromArgs(const ArgList& args)
{
    return fields().read(args);
}

ArgList ServerCrashReportsResponse::toArgs() const
{
    return fields().toArgs(*this);
}

// The error once more after the base text, and the reports by their number only: they hold
// whole crash reports.
QString ServerCrashReportsResponse::toString() const
{
    // The label and size rule in fields() do not shape this text, so a newly added field must be
    // added here too.
    ToStringBuilder builder(QStringLiteral("ServerCrashReportsResponse"), Response::toString());
    builder.add(QStringLiteral("error().toString()"), error().toString());
    builder.add(QStringLiteral("m_crashReports.size()"), QString::number(m_crashReports.size()));
    return builder.toString();
}

} // namespace client_server_protocol
