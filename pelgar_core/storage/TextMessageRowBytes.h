#pragma once

#include <QtGlobal>

// One of the runs of messages a page is read from: the newest of a room above an id, or those
// of one thread before or after a message. The selects of the text message table read them.
struct TextMessageWindow {
    enum Kind { LatestInRoom, Before, After };
    Kind kind = LatestInRoom;
    qint64 roomId = 0;
    // Of Before and After only: the thread (0, the main thread).
    qint64 parentTextMessageId = 0;
    // LatestInRoom: the id the messages are above. Before and After: the message they are next to.
    qint64 textMessageId = 0;
    int limit = 0;
};

// A message's id and the bytes its row stores for its text and properties, nearly all of its
// record; known without reading them.
struct TextMessageRowBytes {
    qint64 textMessageId = 0;
    qint64 bytes = 0;
};
