#pragma once

#include "MessageFields.h"

// The definitions of the messages that carry nothing of their own, for their sources.

// The empty field list of a class without members, its reader and writers.
#define PELGAR_NO_OWN_FIELDS_DEFINITIONS(Class)                                                                        \
    const MessageFields<Class>& Class::fields()                                                                        \
    {                                                                                                                  \
        static const MessageFields<Class> fields({});                                                                  \
        return fields;                                                                                                 \
    }                                                                                                                  \
    PELGAR_NETWORK_MESSAGE_METHODS(Class)

// A request of its id alone: its constructors, its empty field list, reader and writers.
#define PELGAR_ID_ONLY_REQUEST_DEFINITIONS(Class)                                                                      \
    Class::Class()                                                                                                     \
        : Request(kType)                                                                                               \
    {                                                                                                                  \
    }                                                                                                                  \
    Class::Class(qint32 requestId)                                                                                     \
        : Request(kType, requestId)                                                                                    \
    {                                                                                                                  \
    }                                                                                                                  \
    PELGAR_NO_OWN_FIELDS_DEFINITIONS(Class)

// A response of the request id and its ResponseError alone.
#define PELGAR_OUTCOME_ONLY_RESPONSE_DEFINITIONS(Class)                                                                \
    Class::Class()                                                                                                     \
        : Response(kType)                                                                                              \
    {                                                                                                                  \
    }                                                                                                                  \
    Class::Class(qint32 requestId, const ResponseError& error)                                                         \
        : Response(kType, requestId, error)                                                                            \
    {                                                                                                                  \
    }                                                                                                                  \
    PELGAR_NO_OWN_FIELDS_DEFINITIONS(Class)
