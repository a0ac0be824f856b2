/*
 * Answers what a message number means by expanding one table macro into switches, a set and an
 * array, so a row added to the table reaches them all. Undefined numbers fall to the default
 * branches, where fromInt and name also log. The checks at the end run at compile time, so a table
 * that breaks its order or its refusal rules stops the build.
 */
#include "NetworkMessageType.h"

#include "FlatSet.h"
#include "LogRateLimiter.h"

#include <QDebug>

#include <iterator>

namespace client_server_protocol {

// Switches on the full int before anything narrows it to 16 bits: 65537 reaches the default branch
// instead of being cut down to 1.
NetworkMessageType NetworkMessageType::fromInt(int value)
{
    switch (value) {
#define PELGAR_NMT_DEFINED_CASE(number, name, ...)                                                                     \
    case number:                                                                                                       \
        return name;
        PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_NMT_DEFINED_CASE)
#undef PELGAR_NMT_DEFINED_CASE
    default:
        REDUV_LIMITED_CRITICAL() << "Unexpected value:" << value;
        return Unknown;
    }
}

// The # operator makes a string literal of the table's word, so the pointer stays valid for the
// whole run and callers never free it.
const char* NetworkMessageType::literalName(qint16 value)
{
    switch (value) {
#define PELGAR_NMT_NAME_CASE(number, name, ...)                                                                        \
    case number:                                                                                                       \
        return #name;
        PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_NMT_NAME_CASE)
#undef PELGAR_NMT_NAME_CASE
    default:
        return nullptr;
    }
}

QString NetworkMessageType::name() const
{
    if (const char* literal = literalName(m_value)) {
        return QString::fromLatin1(literal);
    }
    const QString number = QString::number(m_value);
    REDUV_LIMITED_CRITICAL() << "Unexpected m_value:" << number;
    return number;
}

// Pasting the compression column onto PELGAR_NMT_IF_ picks a helper macro: a Plain row emits its
// case label, a Compressible row emits nothing. Any other word in that column would not compile.
bool NetworkMessageType::isCompressible() const
{
#define PELGAR_NMT_IF_Plain(...) __VA_ARGS__
#define PELGAR_NMT_IF_Compressible(...)
#define PELGAR_NMT_PLAIN_CASE(number, name, kind, compression, ...) PELGAR_NMT_IF_##compression(case number:)
    switch (m_value) {
        // The labels carry no statement of their own, so every plain type falls through to the one
        // return false, while undefined numbers get true.
        PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_NMT_PLAIN_CASE)
        return false;
    default:
        return true;
    }
#undef PELGAR_NMT_PLAIN_CASE
#undef PELGAR_NMT_IF_Compressible
#undef PELGAR_NMT_IF_Plain
}

// The table's word is looked up inside Kind, so a row naming a kind that the enum lacks fails to
// compile.
NetworkMessageType::Kind NetworkMessageType::kind() const
{
    switch (m_value) {
#define PELGAR_NMT_KIND_CASE(number, name, kind, ...)                                                                  \
    case number:                                                                                                       \
        return Kind::kind;
        PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_NMT_KIND_CASE)
#undef PELGAR_NMT_KIND_CASE
    default:
        return Kind::NotAMessage;
    }
}

NetworkMessageType NetworkMessageType::errorResponseType() const
{
    switch (m_value) {
#define PELGAR_NMT_ERROR_RESPONSE_CASE(number, name, kind, compression, classState, errorResponse)                     \
    case number:                                                                                                       \
        return errorResponse;
        PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_NMT_ERROR_RESPONSE_CASE)
#undef PELGAR_NMT_ERROR_RESPONSE_CASE
    default:
        return Unknown;
    }
}

// The static is built on the first call, and the language makes concurrent first calls wait for
// it. Later calls return the same object.
const FlatSet<qint16>& NetworkMessageType::sortedValues()
{
    static const FlatSet<qint16> values(QList<qint16> {
#define PELGAR_NMT_VALUE(number, ...) number,
        PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_NMT_VALUE)
#undef PELGAR_NMT_VALUE
    });
    return values;
}

// The table itself must be sound: ascending, so no number is listed twice, and each
// refusal answered by a response.
namespace network_message_type_checks {

// A table row cut down to what the checks compare.
struct Row {
    int value;
    NetworkMessageType::Kind kind;
    int errorResponse;
};

// A plain array: deducing std::array over 297 rows exceeds clang's fold limit.
constexpr Row kRows[] {
#define PELGAR_NMT_ROW(number, name, kind, compression, classState, errorResponse)                                     \
    Row { number, NetworkMessageType::Kind::kind, NetworkMessageType::errorResponse },
    PELGAR_NETWORK_MESSAGE_TYPES(PELGAR_NMT_ROW)
#undef PELGAR_NMT_ROW
};

// A linear search, null when no row has the number. It runs within the static_assert below, so its
// cost falls on the build.
constexpr const Row* findRow(int value)
{
    for (const Row& row : kRows) {
        if (row.value == value) {
            return &row;
        }
    }
    return nullptr;
}

constexpr bool isSound()
{
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        // Comparing neighbours is enough to prove the whole order. Equal numbers fail too: 5 after
        // 5 is refused.
        if (i > 0 && kRows[i - 1].value >= kRows[i].value) {
            return false;
        }
        if (kRows[i].errorResponse != NetworkMessageType::Unknown) {
            const Row* response = findRow(kRows[i].errorResponse);
            // Only a request may name an error response, and the row named must itself be a
            // response. The null test stands before the dereference.
            if (kRows[i].kind != NetworkMessageType::Kind::Request || !response
                || response->kind != NetworkMessageType::Kind::Response) {
                return false;
            }
        }
    }
    return true;
}

// Adding or removing a table row means changing this count as well.
static_assert(std::size(kRows) == 297, "295 message types, Unknown and the compression mark");
static_assert(isSound());

} // namespace network_message_type_checks

} // namespace client_server_protocol
