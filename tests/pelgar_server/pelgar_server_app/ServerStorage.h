#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Engine;

// Writes a storage folder before a server process first opens it: push notifications off, so
// that the server never reaches the push token service on the internet, then whatever the
// fill adds through the engine. Returns once everything is committed.
void prepareServerStorage(const QString& storageDir, const std::function<void(Engine&)>& fill = {});

// A public room of that name whose members have the default relation to it; its id.
qint64 addPublicRoom(Engine& engine, const QString& roomName, const QList<qint64>& memberIds);

// The database file that the server keeps in a storage folder.
QString serverDatabasePath(const QString& storageDir);

// Runs the statements in one transaction on the database of a storage folder that no server has
// open: rows by the ten thousand, where the engine would take long, copied from rows it made.
void runStorageSql(const QString& storageDir, const QStringList& statements);

// What a storage folder holds, each entry with the digest of a file's bytes: equal lists show
// that a server wrote nothing there.
QStringList storageFolderContents(const QString& storageDir);
