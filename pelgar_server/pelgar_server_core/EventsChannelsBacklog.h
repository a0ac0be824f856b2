#pragma once

#include <QtGlobal>

#include <atomic>

// What waits for the web events channels in all, each channel's part counted as its own bound
// counts it (a frame several channels take counts for each of them). The work that tells many
// changes a step at a time (a deletion's or a clearing's steps) waits while it is past its mark,
// so that what it tells is paced to what the channels take and what they hold of it stays bounded
// however many they are.
class EventsChannelsBacklog {
public:
    static constexpr qint64 kPaceMarkBytes = 64 * 1024 * 1024;

    // From any thread.
    static void add(qint64 bytes) { s_bytes.fetch_add(bytes, std::memory_order_relaxed); }
    static qint64 bytes() { return s_bytes.load(std::memory_order_relaxed); }
    static bool isPastPaceMark() { return bytes() > kPaceMarkBytes; }

private:
    static inline std::atomic<qint64> s_bytes { 0 };
};
