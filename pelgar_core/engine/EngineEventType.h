#pragma once

#include "Enumeration.h"

// The kind of an engine event; listeners switch on it and cast to the class it names.
// UserPictureCreated and LocalDataItemUpdated have names but no class: nothing emits them.
class EngineEventType : public Enumeration<EngineEventType, qint32> {
public:
    enum Value : qint32 {
        UserCreated = 0,
        UserUpdated = 1,
        UserDeleted = 2,
        UserPictureCreated = 3,
        UserPictureChanged = 4,
        UserPictureDeleted = 5,
        RoomCreated = 6,
        RoomUpdated = 7,
        RoomDeleted = 8,
        ChatHistoryCleared = 9,
        UserToRoomRelationCreated = 10,
        UserToRoomRelationUpdated = 11,
        UserToRoomRelationDeleted = 12,
        TextMessagesCreated = 13,
        TextMessagesUpdated = 14,
        TextMessageDeleted = 15,
        AttachmentCreated = 16,
        AttachmentUpdated = 17,
        AttachmentDeleted = 18,
        AttachmentUploadTaskCreated = 19,
        AttachmentUploadTaskUpdated = 20,
        AttachmentUploadTaskDeleted = 21,
        AttachmentDownloadTaskCreated = 22,
        AttachmentDownloadTaskUpdated = 23,
        AttachmentDownloadTaskDeleted = 24,
        LocalDataItemCreated = 25,
        LocalDataItemUpdated = 26,
        LocalDataItemDeleted = 27,
        ServerPropertyChanged = 28,
        // Added after the others, outside the grouping by entity kind.
        TextMessagesMarkedAsRead = 29,
    };

    EngineEventType(Value value)
        : Enumeration(value)
    {
    }

private:
    friend class Enumeration<EngineEventType, qint32>;
    static const EnumerationTable& table();
};
