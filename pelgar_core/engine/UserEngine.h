#pragma once

#include <QList>
#include <QObject>

class User;
class UserSet;

// User accounts. A user written with status DeletionInProgress is deleted shortly after,
// with everything that belongs to it.
class UserEngine : public QObject {
public:
    explicit UserEngine(QObject* parent);

    virtual qint64 nextUserId() = 0;
    virtual void createUser(const User& user) = 0;
    virtual void updateUser(const User& user) = 0;
    // Begins the deletion, which goes on in slices of the event loop for a user of many messages
    // or private rooms; a call for a user whose deletion is under way joins it.
    virtual void deleteUser(qint64 userId) = 0;
    // At start: the users a stop left marked for deletion are deleted as if just marked.
    virtual void resumeDeletions() = 0;
    virtual UserSet allUsers() = 0;
    // UserSet::search over every user.
    virtual UserSet searchUsers(const QString& text, int maxCount) = 0;
    virtual User userByUserId(qint64 userId) = 0;
    virtual User userByUserName(const QString& userName) = 0;
    virtual User userByEmailAddress(const QString& emailAddress) = 0;
    virtual UserSet usersByUserIds(const QList<qint64>& userIds) = 0;
    virtual UserSet usersByRoomId(qint64 roomId) = 0;
    virtual QList<qint64> userIdsByRoomId(qint64 roomId) = 0;
    // The administrators and the user's roommates.
    virtual QList<qint64> relatedUserIds(qint64 userId) = 0;
};
