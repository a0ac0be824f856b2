/*
 * Prints the property record, which has no fields to add.
 */
#include "UserPictureProperties.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

QString UserPictureProperties::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(UserPictureProperties)).toString();
}
