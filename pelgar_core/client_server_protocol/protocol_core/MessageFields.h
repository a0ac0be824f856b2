#pragma once

#include "FieldTable.h"
#include "Request.h"
#include "Response.h"

#include <source_location>
#include <type_traits>

namespace client_server_protocol {

// What a message class departs from in the common rules of its kind.
struct MessageFieldOptions {
    // How a failed reading logs; "Wrong args:" with the list's text unless the class says
    // otherwise.
    FieldLog log = FieldLog::WrongArgs;
    // Responses only: whether the ResponseError bytes follow the request id. Data responses
    // carry their payload right after the id and read as NoError.
    bool hasErrorItem = true;
    // Requests and events: the label of the printed null flag; only "m_isNull" prints a null
    // message as "[Null]" (see FieldTableOptions::nullFlagLabel).
    const char* nullFlagLabel = "m_isNull";
    // Requests and events: whether the text form shows the null flag at all; a class that
    // leaves it out prints a null message by its (empty) members.
    bool printsNullFlag = true;
    // Requests: whether the text form shows the request id, and under which label.
    bool printsRequestId = true;
    const char* requestIdLabel = "requestId()";
};

// The one declaration of a message class's items: its own fields, behind the fields that
// its kind puts in front (a request's id; a response's id and, usually, its error). Reading,
// writing and the text form all walk this one list.
//
//   const MessageFields<PingRequest>& PingRequest::fields()
//   {
//       using R = PingRequest;
//       static const MessageFields<R> fields({
//           { &R::m_clientTimestampUtcInMillis, arg_item::Int64, "m_clientTimestampUtcInMillis" },
//           { &R::m_previousRoundTripTimeInMillis, arg_item::Int16, "m_previousRoundTripTimeInMillis",
//               field::optionalFrom(3) },
//       });
//       return fields;
//   }
//
// Optional trailing items count the whole list, the kind's fields included.
template <typename M> class MessageFields {
public:
    MessageFields(std::initializer_list<Field<M>> fields, MessageFieldOptions options = {})
        : m_table(NetworkMessageType::literalName(M::kType), allFields(fields, options), tableOptions(options))
    {
    }

    // The message of the list, read over `start` (the null message unless the class reads
    // absent optional items as other values); the null message, after one critical line
    // placed at `where`, when an item is missing or of another type.
    M read(
        const ArgList& args, M start = M(), const std::source_location& where = std::source_location::current()) const
    {
        if (!m_table.read(args, &start, where)) {
            return M();
        }
        start.m_isNull = false;
        return start;
    }

    ArgList toArgs(const M& message) const { return m_table.toArgList(message); }

    QString toString(const M& message) const
    {
        if constexpr (std::is_base_of_v<Response, M>) {
            ToStringBuilder builder(QString::fromLatin1(m_table.className()), message.Response::toString());
            m_table.addTo(&builder, message);
            return builder.toString();
        } else {
            return m_table.toString(message);
        }
    }

private:
    static QList<Field<M>> allFields(std::initializer_list<Field<M>> own, const MessageFieldOptions& options)
    {
        QList<Field<M>> fields;
        if constexpr (std::is_base_of_v<Request, M>) {
            fields.append(options.printsRequestId
                    ? Field<M>(&Request::m_requestId, arg_item::Int32, options.requestIdLabel)
                    : Field<M>(&Request::m_requestId, arg_item::Int32, options.requestIdLabel, field_text::hidden));
        } else if constexpr (std::is_base_of_v<Response, M>) {
            // Response::toString prints both.
            fields.append(Field<M>(&Response::m_requestId, arg_item::Int32, "m_requestId", field_text::hidden));
            if (options.hasErrorItem) {
                fields.append(Field<M>(&Response::m_error, arg_item::ByteArray, "m_error", field_text::hidden));
            }
        }
        fields.append(QList<Field<M>>(own));
        return fields;
    }

    static FieldTableOptions<M> tableOptions(const MessageFieldOptions& options)
    {
        FieldTableOptions<M> tableOptions;
        tableOptions.log = options.log;
        // A response's null state is printed by Response::toString.
        if constexpr (!std::is_base_of_v<Response, M>) {
            if (!options.printsNullFlag) {
                return tableOptions;
            }
            tableOptions.nullFlag = &NetworkMessage::m_isNull;
            tableOptions.nullFlagLabel = options.nullFlagLabel;
        }
        return tableOptions;
    }

    FieldTable<M> m_table;
};

} // namespace client_server_protocol

// In its source: the writer and the text form from the field declaration.
#define PELGAR_NETWORK_MESSAGE_WRITERS(Class)                                                                          \
    ArgList Class::toArgs() const                                                                                      \
    {                                                                                                                  \
        return fields().toArgs(*this);                                                                                 \
    }                                                                                                                  \
    QString Class::toString() const                                                                                    \
    {                                                                                                                  \
        return fields().toString(*this);                                                                               \
    }

// The same with the reader, for a class that reads absent optional items as the null
// message holds them. Its log lines carry the class's own source and fromArgs.
#define PELGAR_NETWORK_MESSAGE_METHODS(Class)                                                                          \
    Class Class::fromArgs(const ArgList& args)                                                                         \
    {                                                                                                                  \
        return fields().read(args);                                                                                    \
    }                                                                                                                  \
    PELGAR_NETWORK_MESSAGE_WRITERS(Class)
