#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class Engine;
class EngineEvent;

// The name under which a room is shown to a user (a public room by its name, a private
// room by the other member's name), cached per room and viewer and refreshed on the events
// that change such names. One per engine, found or made by instance().
class RoomsDisplayNamesWatcher : public QObject {
    Q_OBJECT

public:
    static RoomsDisplayNamesWatcher* instance(Engine* engine);

    QString roomDisplayName(qint64 roomId, qint64 myUserId);
    // Whether a viewer may see other users' personal details; one who may not is shown their
    // user names, never the names they hide. Every viewer may until it is set.
    void setPersonalNamesVisibility(std::function<bool(qint64 viewerUserId)> mayKnowPersonalNames);

signals:
    void roomDisplayNameChanged(qint64 roomId, qint64 myUserId);

public slots:
    void onEngineEvent(const EngineEvent& engineEvent);

private:
    explicit RoomsDisplayNamesWatcher(Engine* engine);

    QString computeRoomDisplayName(qint64 roomId, qint64 myUserId) const;
    // Recomputes the names already cached for the room's members; signals those that changed.
    void updateRoomDisplayNames(qint64 roomId);

    Engine* m_engine;
    std::function<bool(qint64)> m_mayKnowPersonalNames;
    // Room id -> viewing user id -> display name (never a null text).
    QHash<qint64, QHash<qint64, QString>> m_roomDisplayNames;
};
