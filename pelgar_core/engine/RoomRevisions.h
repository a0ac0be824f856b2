#pragma once

#include <QHash>
#include <QObject>
#include <QSet>

class Engine;
class EngineEvent;

// A number per room that moves whenever the engine announces a change to what the room shows
// all its readers alike: its record, its messages (posted, edited, read, deleted, cleared) with
// their discussions and attachments, or the room's end. A value made of those and kept with the
// number it was made at is current while the number stays; nobody has to drop it. What each
// reader sees of a room on its own (membership, display name, unread count) moves nothing here.
// A user's deletion takes the user's messages a slice at a time and tells of it at its end only:
// while one runs, every room's number moves at each reading, and nothing is current for long.
// One per engine, found or made by instance(), before the first value it guards is read; main
// thread only.
class RoomRevisions : public QObject {
public:
    static RoomRevisions* instance(Engine* engine);

    // Read before the reads a kept value is made of.
    quint64 revision(qint64 roomId);

private:
    explicit RoomRevisions(Engine* engine);

    void onEngineEvent(const EngineEvent& event);
    void touch(qint64 roomId);
    void touchAll();

    quint64 m_lastRevision = 0;
    // The revision every room has at least: of the last change that could touch any.
    quint64 m_allRevision = 0;
    QHash<qint64, quint64> m_roomRevisions;
    QSet<qint64> m_deletingUserIds;
};
