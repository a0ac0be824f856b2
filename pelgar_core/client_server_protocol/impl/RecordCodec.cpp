/*
 * Logs and parses on behalf of the record codecs, with each line placed at the source location
 * handed in.
 */
#include "RecordCodec.h"

#include <QDebug>

namespace client_server_protocol_impl::record_codec {

QDebug critical(const std::source_location& where)
{
    // Built by hand, as qCritical() would record this line instead of the caller's.
    return QMessageLogger(where.file_name(), int(where.line()), where.function_name()).critical();
}

void logWrongArgs(const ArgList& list, const std::source_location& where)
{
    critical(where) << "Wrong args:" << list.toString();
}

bool parseArgs(const QByteArray& bytes, ArgList* list, const std::source_location& where)
{
    if (ArgList::fromByteArray(bytes, list)) {
        return true;
    }
    critical(where) << "Cannot create args";
    return false;
}

} // namespace client_server_protocol_impl::record_codec
