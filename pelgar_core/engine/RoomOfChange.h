#pragma once

#include <QtGlobal>

class EngineEvent;

// The room whose record or memberships the event changes: a room created, updated, deleted or its
// history cleared, a membership of it created, updated or deleted. 0 for any other event. For the
// holders of values made of a room's record and memberships.
qint64 roomOfRecordOrMembershipChange(const EngineEvent& event);
