#pragma once

#include <QString>

class Engine;

// Users 1 to count, each with one stored iOS session with a device token: a server started
// on this storage restores them all, without a connection, until the mobile time-out.
void addRestorableMobileSessions(Engine& engine, int count);

// The stored sessions in the database of a server that has ended; they are taken out.
int takeStoredSessionCount(const QString& databasePath);
