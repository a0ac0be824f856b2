#pragma once

#include <QByteArray>
#include <QString>

class ServerProcess;

// A small file system of its own for a server's storage folder: the server's child mounts it in a
// mount namespace of its own before the server's program runs, copies the prepared database in
// and leaves about so many bytes free besides. It goes with the server.
class SmallStorageDisk {
public:
    SmallStorageDisk(const QString& preparedDir, const QString& mountPoint, qint64 freeBytes);

    // Whether this machine lets a process mount a file system of its own; tried in a child.
    bool isPermitted() const;
    // The server process started next runs on it.
    void use(ServerProcess& server) const;
    QString mountPoint() const;

private:
    // In the child before exec: only system calls, nothing that allocates or takes much stack.
    void enter() const;

    const QByteArray m_source;
    const QByteArray m_mountPoint;
    const QByteArray m_target;
    const QByteArray m_options;
};
