#pragma once

#include <QtGlobal>

namespace storage_impl {

// The ID_COUNTER row of each kind of entity that draws its own ids. The numbers are stored.
enum class EntityType : quint8 {
    User = 1,
    Room = 2,
    TextMessage = 3,
    Attachment = 5,
    LocalDataItem = 6,
};

} // namespace storage_impl
