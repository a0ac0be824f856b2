#pragma once

#include "EngineEvent.h"

#include <QList>
#include <QMetaObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

class Engine;
class UnannouncedEngineEvents;

// Keeps a full copy of every event the engine emits while it lives, in order.
class EngineEventRecorder {
public:
    explicit EngineEventRecorder(Engine* engine);
    // The events of the writes made while the engine's signals were blocked.
    explicit EngineEventRecorder(UnannouncedEngineEvents* unannounced);
    ~EngineEventRecorder();
    EngineEventRecorder(const EngineEventRecorder&) = delete;
    EngineEventRecorder& operator=(const EngineEventRecorder&) = delete;

    // The text forms of the events, in the order they came.
    QStringList texts() const;
    // The same, forgetting them.
    QStringList takeTexts();
    qsizetype count() const { return m_events.size(); }
    // The event at the index as the base class; the index must be valid.
    const EngineEvent& event(qsizetype index) const { return *m_events.at(index); }
    void clear() { m_events.clear(); }

    // The event at the index as its class; a failed test and nullptr when it is another.
    template <typename Event> const Event* at(qsizetype index) const
    {
        if (index < 0 || index >= m_events.size()) {
            ADD_FAILURE() << "no event at " << index << " of " << m_events.size();
            return nullptr;
        }
        const Event* event = dynamic_cast<const Event*>(m_events.at(index).get());
        if (event == nullptr) {
            ADD_FAILURE() << "event " << index << " is " << m_events.at(index)->toString().toStdString();
        }
        return event;
    }

private:
    QMetaObject::Connection m_connection;
    QList<std::shared_ptr<const EngineEvent>> m_events;
};
