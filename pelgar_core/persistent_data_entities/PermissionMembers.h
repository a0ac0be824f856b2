#pragma once

#include "PermissionState.h"
#include "PermissionStateChain.h"

#include "ArgMap.h"

#include <QDebug>

// The logic shared by the permission records, driven by each record's table of members in
// key order (key = position + 1). Included by the records' sources only.
template <typename Record> struct PermissionMember {
    PermissionState Record::*pointer;
    const char* name;
};

namespace permission_members {

template <typename Record> Record withAll(const QList<PermissionMember<Record>>& members, const PermissionState& state)
{
    Record record;
    for (const PermissionMember<Record>& member : members) {
        record.*member.pointer = state;
    }
    return record;
}

// Every member as Int8 under its key.
template <typename Record> QByteArray toByteArray(const Record& record, const QList<PermissionMember<Record>>& members)
{
    ArgMap map;
    qint16 key = 1;
    for (const PermissionMember<Record>& member : members) {
        map.setInt8(key++, qint8((record.*member.pointer).value()));
    }
    return map.toByteArray();
}

// Missing keys and wrongly typed items read as Inherited; the result is untouched when the
// bytes are no ArgMap.
template <typename Record>
bool fromByteArray(const QByteArray& bytes, Record* result, const QList<PermissionMember<Record>>& members)
{
    ArgMap map;
    if (!ArgMap::fromByteArray(bytes, &map)) {
        qCritical() << "ArgMap::fromByteArray failed";
        return false;
    }
    Record record;
    qint16 key = 1;
    for (const PermissionMember<Record>& member : members) {
        record.*member.pointer = PermissionState::fromInt(map.getInt8(key++, PermissionState::Inherited));
    }
    *result = record;
    return true;
}

// Per member, the layers' states pushed in order into one chain.
template <typename Record>
Record merged(
    const QList<Record>& layers, const QList<bool>& isRestrictingFlags, const QList<PermissionMember<Record>>& members)
{
    Record result;
    for (const PermissionMember<Record>& member : members) {
        PermissionStateChain chain;
        for (qsizetype i = 0; i < layers.size(); ++i) {
            chain.push(layers.at(i).*member.pointer, isRestrictingFlags.value(i, false));
        }
        result.*member.pointer = chain.effectiveState();
    }
    return result;
}

} // namespace permission_members
