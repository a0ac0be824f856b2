/*
 * Writes, reads and prints attachment properties through one shared field table. A new property
 * therefore needs one row in the table, and the three conversions need no change.
 */
#include "AttachmentProperties.h"

#include "FieldTable.h"

const FieldTable<AttachmentProperties>& AttachmentProperties::fields()
{
    using R = AttachmentProperties;
    // Built on the first call and shared by all records afterwards.
    static const FieldTable<R> table("AttachmentProperties",
        {
            { 1, &R::m_hasThumbnail, arg_item::Bool, "m_hasThumbnail" },
        });
    return table;
}

QByteArray AttachmentProperties::toByteArray() const
{
    return fields().toByteArray(*this);
}

AttachmentProperties AttachmentProperties::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}

QString AttachmentProperties::toString() const
{
    return fields().toString(*this);
}
