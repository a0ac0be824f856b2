/*
 * Ties each event type value to the name used for it in text. The enumeration base class reaches
 * the table through the friend declaration in the header, since table() is private.
 */
#include "EngineEventType.h"

const EnumerationTable& EngineEventType::table()
{
    // A function-local static is built on the first call, once even if threads race for it, and
    // does not depend on the initialization order of other files' globals. The thirty rows cover
    // the values 0 to 29. A value added to the enum needs its own row here, as nothing in this
    // function checks the two against each other. The names are plain string literals, so renaming
    // an event class leaves its row unchanged.
    static const EnumerationTable table("EngineEventType",
        {
            { UserCreated, "UserCreatedEngineEvent" },
            { UserUpdated, "UserUpdatedEngineEvent" },
            { UserDeleted, "UserDeletedEngineEvent" },
            { UserPictureCreated, "UserPictureCreatedEngineEvent" },
            { UserPictureChanged, "UserPictureChangedEngineEvent" },
            { UserPictureDeleted, "UserPictureDeletedEngineEvent" },
            { RoomCreated, "RoomCreatedEngineEvent" },
            { RoomUpdated, "RoomUpdatedEngineEvent" },
            { RoomDeleted, "RoomDeletedEngineEvent" },
            { ChatHistoryCleared, "ChatHistoryClearedEngineEvent" },
            { UserToRoomRelationCreated, "UserToRoomRelationCreatedEngineEvent" },
            { UserToRoomRelationUpdated, "UserToRoomRelationUpdatedEngineEvent" },
            { UserToRoomRelationDeleted, "UserToRoomRelationDeletedEngineEvent" },
            { TextMessagesCreated, "TextMessagesCreatedEngineEvent" },
            { TextMessagesUpdated, "TextMessagesUpdatedEngineEvent" },
            { TextMessageDeleted, "TextMessageDeletedEngineEvent" },
            { AttachmentCreated, "AttachmentCreatedEngineEvent" },
            { AttachmentUpdated, "AttachmentUpdatedEngineEvent" },
            { AttachmentDeleted, "AttachmentDeletedEngineEvent" },
            { AttachmentUploadTaskCreated, "AttachmentUploadTaskCreatedEngineEvent" },
            { AttachmentUploadTaskUpdated, "AttachmentUploadTaskUpdatedEngineEvent" },
            { AttachmentUploadTaskDeleted, "AttachmentUploadTaskDeletedEngineEvent" },
            { AttachmentDownloadTaskCreated, "AttachmentDownloadTaskCreatedEngineEvent" },
            { AttachmentDownloadTaskUpdated, "AttachmentDownloadTaskUpdatedEngineEvent" },
            { AttachmentDownloadTaskDeleted, "AttachmentDownloadTaskDeletedEngineEvent" },
            { LocalDataItemCreated, "LocalDataItemCreatedEngineEvent" },
            { LocalDataItemUpdated, "LocalDataItemUpdatedEngineEvent" },
            { LocalDataItemDeleted, "LocalDataItemDeletedEngineEvent" },
            { ServerPropertyChanged, "ServerPropertyChangedEngineEvent" },
            { TextMessagesMarkedAsRead, "TextMessagesMarkedAsReadEngineEvent" },
        },
        UserCreated, EnumerationTable::kUnexpectedIntValue);
    // The reference stays valid after the call because the table is static.
    return table;
}
