/*
 * Converts user profiles to and from one byte array item, in a strict form and in a lenient one
 * for the end of a list. Both write the same bytes and differ in what they do with an item that is
 * missing or does not fit.
 */
#include "UserAccountItems.h"

namespace client_server_protocol_impl {

void UserPropertiesItem::write(ArgList& list, const UserProperties& properties)
{
    list.appendByteArray(properties.toByteArray());
}

bool UserPropertiesItem::read(ArgCursor& cursor, UserProperties* properties)
{
    QByteArray bytes;
    if (!arg_item::ByteArrayItem::read(cursor, &bytes)) {
        return false;
    }
    ArgMap map;
    // The map is only a test and is dropped: the conversion below returns a profile and no success
    // flag.
    if (!bytes.isEmpty() && !ArgMap::fromByteArray(bytes, &map)) {
        return false;
    }
    *properties = UserProperties::fromByteArray(bytes);
    return true;
}

void TrailingUserPropertiesItem::write(ArgList& list, const UserProperties& properties)
{
    UserPropertiesItem::write(list, properties);
}

bool TrailingUserPropertiesItem::read(ArgCursor& cursor, UserProperties* properties)
{
    // Looked at in place: an item that does not fit must not fail the cursor.
    QByteArray bytes;
    // The result is ignored on purpose: without a fitting item the bytes stay empty and give a
    // profile without fields.
    cursor.list().getByteArray(cursor.index(), &bytes);
    *properties = UserProperties::fromByteArray(bytes);
    return true;
}

} // namespace client_server_protocol_impl
