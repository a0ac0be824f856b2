#pragma once

#include "PermissionState.h"
#include "PermissionStateChain.h"

#include "FieldTable.h"

#include <QDebug>

// The logic shared by the permission records, driven by each record's field table: every
// member a PermissionState as Int8 under its key (key = position + 1). Included by the
// records' sources only.
namespace permission_members {

template <typename Record> Record withAll(const FieldTable<Record>& table, const PermissionState& state)
{
    Record record;
    for (PermissionState Record::*member : table.template membersOfType<PermissionState>()) {
        record.*member = state;
    }
    return record;
}

// Missing keys and wrongly typed items read as Inherited; the result is untouched when the
// bytes are no ArgMap.
template <typename Record> bool fromByteArray(const QByteArray& bytes, Record* result, const FieldTable<Record>& table)
{
    if (!table.fromByteArray(bytes, result)) {
        qCritical() << "ArgMap::fromByteArray failed";
        return false;
    }
    return true;
}

// Per member, the layers' states pushed in order into one chain.
template <typename Record>
Record merged(const QList<Record>& layers, const QList<bool>& isRestrictingFlags, const FieldTable<Record>& table)
{
    Record result;
    for (PermissionState Record::*member : table.template membersOfType<PermissionState>()) {
        PermissionStateChain chain;
        for (qsizetype i = 0; i < layers.size(); ++i) {
            chain.push(layers.at(i).*member, isRestrictingFlags.value(i, false));
        }
        result.*member = chain.effectiveState();
    }
    return result;
}

} // namespace permission_members
