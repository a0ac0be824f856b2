#pragma once

#include <QStringList>

class EngineEventRecorder;

// The recorded events as short lines that name what changed ("TextMessageDeleted {12,11}",
// "RoomDeleted 2 attachments {5,6} notify {1,4}"), for comparing whole sequences of a
// cascade; events without a short form keep their text form.
QStringList engineEventDigests(const EngineEventRecorder& recorder);
