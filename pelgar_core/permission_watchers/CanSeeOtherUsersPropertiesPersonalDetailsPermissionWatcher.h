#pragma once

#include "PermissionWatcher.h"

class UserSet;

// Whether the requester may see the personal details of other users.
class CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher : public PermissionWatcher {
    Q_OBJECT

public:
    CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher(qint64 requesterUserId, Engine* engine, QObject* parent);

    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;
};

// The users as the requester may see them: the personal details of the others (names,
// nickname, contacts), and so their display names, only with the right to see them.
UserSet usersWithPersonalDetailsVisibleTo(UserSet users, qint64 requesterUserId, Engine* engine);
