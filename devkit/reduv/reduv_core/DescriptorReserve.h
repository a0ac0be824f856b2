#pragma once

#include <QtGlobal>

class QFileDevice;

// The descriptors a process keeps free for its own needs (its database, log and crash-report
// files, the threads and event loops it starts, its push clients), which fail hard or end the
// process when no descriptor is left. What it takes on behalf of clients (their connections,
// spooled uploads, files being sent, connections made for their requests) must stay below them.
// The kernel hands out the lowest free descriptor, so one taken at or above limit - reserve shows
// that fewer than the reserve are left: such a descriptor is given back at once. Client
// descriptors thus never hold the top of the range, and the process's own ones always find room
// there.
class DescriptorReserve {
public:
    // Enough for everything the process opens for itself while it runs.
    static constexpr qint64 kMaxReserve = 64;
    // Under a small limit the reserve is this fraction of it, so that clients still get the rest.
    static constexpr qint64 kLimitDivisor = 4;

    // The descriptors kept under a limit of that many; at least one.
    static qint64 reserveFor(qint64 limit);
    // The soft limit of open descriptors now; -1 when there is none.
    static qint64 openFilesLimit();
    // Whether a descriptor just taken lies in the reserve of the limit (-1: there is none).
    static bool isInReserve(qint64 descriptor, qint64 limit);

    // For a file just opened on behalf of a client: closes it, with a warning at most once a
    // second, and returns true when its descriptor lies in the reserve. Thread-safe.
    static bool closeWhenInReserve(QFileDevice* file);

    // The descriptor the next one opened would take: the lowest free now, found by opening one; -1
    // when none can be opened.
    static qint64 lowestFreeDescriptor();
    // For an outgoing connection made on behalf of a client, given the descriptor its socket
    // takes (-1: none could be taken): true, with a warning at most once a second, when that
    // lies in the reserve. The caller closes the socket and fails that one operation.
    // Thread-safe.
    static bool isConnectionInReserve(qint64 descriptor);
};
