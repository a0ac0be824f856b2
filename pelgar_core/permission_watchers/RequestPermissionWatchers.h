#pragma once

#include "NetworkMessageType.h"
#include "Permission.h"
#include "RequestPermissionRule.h"

#include <QList>

#include <optional>

class Engine;
class PermissionWatcher;
class QObject;
struct RequestPermissionTargets;

// The rule a request type is judged by, as its row in the request handler table declares it;
// NoRule for a type that no watcher judges.
RequestPermissionRule requestPermissionRuleOf(client_server_protocol::NetworkMessageType type);

// The permission watchers of the rule of the request's type, in the order they are asked; empty for a
// request type that no watcher answers. The caller owns them, through the parent if given.
QList<PermissionWatcher*> createRequestPermissionWatchers(
    const RequestPermissionTargets& targets, qint64 requesterUserId, Engine* engine, QObject* parent);

// The decision for the request now: the first denial of its watchers, else granted; nothing
// for a request type that no watcher answers.
std::optional<Permission> requestPermission(
    const RequestPermissionTargets& targets, qint64 requesterUserId, Engine* engine);
