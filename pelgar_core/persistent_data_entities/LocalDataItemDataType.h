#pragma once

#include "Enumeration.h"

// What the blob of a local data item holds.
class LocalDataItemDataType : public Enumeration<LocalDataItemDataType> {
public:
    enum Value : quint8 {
        Undefined = 0,
        TextMessagesReadTimestamps = 1,
        StorageCache = 2,
        // A chat history clearing that was answered and has not run yet.
        PendingChatHistoryClearing = 3,
    };

    LocalDataItemDataType(Value value)
        : Enumeration(value)
    {
    }

private:
    friend class Enumeration<LocalDataItemDataType>;
    static const EnumerationTable& table();
};
