#pragma once

#include <QList>
#include <QObject>

class QByteArray;
class UserSessionSnapshot;

// Stored resumable user sessions; a snapshot is kept only while its user exists. Emits no
// engine events.
class UserSessionSnapshotEngine : public QObject {
public:
    explicit UserSessionSnapshotEngine(QObject* parent);

    // Every stored snapshot; the table is empty afterwards.
    virtual QList<UserSessionSnapshot> takeAllUserSessionSnapshots() = 0;
    // Every stored snapshot; the table stays as it is.
    virtual QList<UserSessionSnapshot> allUserSessionSnapshots() = 0;
    virtual void replaceAllUserSessionSnapshots(const QList<UserSessionSnapshot>& snapshots) = 0;
    virtual void saveUserSessionSnapshot(const UserSessionSnapshot& snapshot) = 0;
    virtual void deleteUserSessionSnapshot(const QByteArray& userSessionId) = 0;
};
