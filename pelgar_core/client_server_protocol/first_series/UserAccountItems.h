#pragma once

#include "FieldTable.h"
#include "UserProperties.h"

// Field-table item types of the user account messages.
namespace client_server_protocol_impl {

// Profile fields as one ByteArray item in their own byte form. Empty bytes are a profile
// without fields; bytes that are no profile fail the message, since taking them for an
// empty profile would wipe the account's fields.
struct UserPropertiesItem {
    using Value = UserProperties;
    static void write(ArgList& list, const UserProperties& properties);
    static bool read(ArgCursor& cursor, UserProperties* properties);
};
inline constexpr UserPropertiesItem userPropertiesItem {};

// The same as the last item of a list that older clients end early: a missing item, or one
// of another type, is a profile without fields and is not taken from the list.
struct TrailingUserPropertiesItem {
    using Value = UserProperties;
    static void write(ArgList& list, const UserProperties& properties);
    static bool read(ArgCursor& cursor, UserProperties* properties);
};
inline constexpr TrailingUserPropertiesItem trailingUserPropertiesItem {};

} // namespace client_server_protocol_impl
