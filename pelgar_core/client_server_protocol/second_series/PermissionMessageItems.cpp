/*
 * Searches permission record bytes for a state number without a definition, working on the raw
 * items because the record itself would hide such a number.
 */
#include "PermissionMessageItems.h"

#include "PermissionState.h"

#include <algorithm>

namespace client_server_protocol_impl {

bool hasUndefinedPermissionState(const QByteArray& permissionRecord)
{
    // The keyed form: pairs of Int16 key and ByteArray holding a one-item list, here an Int8.
    ArgList pairs;
    if (!ArgList::fromByteArray(permissionRecord, &pairs)) {
        return false;
    }
    const QList<PermissionState>& defined = PermissionState::values();
    // An odd item left at the end is ignored.
    for (qint64 i = 0; i + 1 < pairs.count(); i += 2) {
        qint16 key = 0;
        QByteArray valueBytes;
        ArgList value;
        qint8 number = 0;
        if (!pairs.getInt16(i, &key) || !pairs.getByteArray(i + 1, &valueBytes)) {
            return false;
        }
        if (!ArgList::fromByteArray(valueBytes, &value) || !value.getInt8(0, &number)) {
            // A value that does not start with an Int8 is no state number; the search goes on.
            continue;
        }
        const bool isDefined = std::any_of(defined.cbegin(), defined.cend(),
            [number](const PermissionState& state) { return int(state.value()) == number; });
        if (!isDefined) {
            // One hit decides, so later pairs are not checked.
            return true;
        }
    }
    return false;
}

} // namespace client_server_protocol_impl
