#pragma once

#include <QtGlobal>

class Engine;
class UserSet;
class UsersToRoomsChart;

// Builds, for one user, the chart of the users and rooms that user may know about and the
// memberships between them. Made by its caller for one use.
class UsersToRoomsChartBuilder {
public:
    UsersToRoomsChartBuilder(qint64 userId, Engine* engine);

    UsersToRoomsChart build();

private:
    // Administrators see every user; others their roommates and the authors in their rooms.
    UserSet visibleUsers();

    qint64 m_userId;
    Engine* m_engine;
};
