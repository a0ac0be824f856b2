#pragma once

#include "Permission.h"

#include <QList>

#include <optional>

class Engine;
class PermissionWatcher;
class QObject;
struct RequestPermissionTargets;

// The permission watchers that answer a request, in the order they are asked; empty for a
// request type that no watcher answers. The caller owns them, through the parent if given.
QList<PermissionWatcher*> createRequestPermissionWatchers(
    const RequestPermissionTargets& targets, qint64 requesterUserId, Engine* engine, QObject* parent);

// The decision for the request now: the first denial of its watchers, else granted; nothing
// for a request type that no watcher answers.
std::optional<Permission> requestPermission(
    const RequestPermissionTargets& targets, qint64 requesterUserId, Engine* engine);
