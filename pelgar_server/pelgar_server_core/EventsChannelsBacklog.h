#pragma once

#include <QtGlobal>

#include <atomic>

// What waits for the web events channels in all, each channel's part counted as its own bound
// counts it (a frame several channels take counts for each of them), and the events that wait
// for something to be read before their frames can be made. The work that tells many changes a
// step at a time (a deletion's or a clearing's steps) waits while any of it is past its mark, so
// that what it tells is paced to what the channels take: what they hold of it stays bounded
// however many they are, and a channel that reads more slowly than the steps go is not closed for
// its backlog.
class EventsChannelsBacklog {
public:
    static constexpr qint64 kPaceMarkBytes = 64 * 1024 * 1024;
    // Of one channel: half its bound.
    static constexpr qint64 kChannelPaceMarkBytes = 4 * 1024 * 1024;

    // From any thread: a channel's part went from before to after.
    static void add(qint64 before, qint64 after)
    {
        s_bytes.fetch_add(after - before, std::memory_order_relaxed);
        if (before <= kChannelPaceMarkBytes && after > kChannelPaceMarkBytes) {
            s_channelsPastMark.fetch_add(1, std::memory_order_relaxed);
        } else if (before > kChannelPaceMarkBytes && after <= kChannelPaceMarkBytes) {
            s_channelsPastMark.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    static void addWaitingEvents(qint64 count) { s_waitingEvents.fetch_add(count, std::memory_order_relaxed); }

    static qint64 bytes() { return s_bytes.load(std::memory_order_relaxed); }
    static bool isPastPaceMark()
    {
        return bytes() > kPaceMarkBytes || s_channelsPastMark.load(std::memory_order_relaxed) > 0
            || s_waitingEvents.load(std::memory_order_relaxed) > 0;
    }

private:
    static inline std::atomic<qint64> s_bytes { 0 };
    static inline std::atomic<qint64> s_channelsPastMark { 0 };
    static inline std::atomic<qint64> s_waitingEvents { 0 };
};
