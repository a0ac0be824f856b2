#pragma once

#include "Permission.h"

#include <QObject>

class Engine;
class EngineEvent;
class User;

// Decides whether one user may perform one action. A subclass decides in its constructor and,
// while it lives, again after every engine event; changed() reports a different answer.
class PermissionWatcher : public QObject {
    Q_OBJECT

public:
    PermissionWatcher(qint64 requesterUserId, Engine* engine, QObject* parent);

    Permission permission() const { return m_permission; }

    // A watcher of the same class and targets, already decided; owned by the caller or parent.
    virtual PermissionWatcher* clone(QObject* parent) const = 0;
    // The answer for the current data; reads through the engine only.
    virtual Permission determinePermission() const;
    virtual void onEngineEvent(const EngineEvent& engineEvent);

    qint64 requesterUserId() const { return m_requesterUserId; }
    Engine* engine() const { return m_engine; }

    bool isRequesterActiveAdmin() const;
    bool isActiveAdmin(const User& user) const;
    // False, logged, when the requester is no member of the room.
    bool isRoomModerator(qint64 roomId) const;

signals:
    void changed();

protected:
    void refresh();

private:
    const qint64 m_requesterUserId;
    Engine* const m_engine;
    Permission m_permission;
};
