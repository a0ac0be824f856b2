#pragma once

#include "Engine.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <utility>

// Values read from the storage, one per user, served again only while the engine's change
// generation is still the one they were built at: any write, rollback or cache refill drops
// them all at once. Few are kept: past the bound, those of older generations go first, then
// any. One per engine and name, found or made by instance().
template <typename Value> class KeptPerUser : public QObject {
public:
    static constexpr qsizetype kMaxValues = 32;

    static KeptPerUser* instance(Engine* engine, const QString& name)
    {
        auto* kept = dynamic_cast<KeptPerUser*>(engine->findChild<QObject*>(name, Qt::FindDirectChildrenOnly));
        if (kept == nullptr) {
            kept = new KeptPerUser(engine);
            kept->setObjectName(name);
        }
        return kept;
    }

    quint64 generation() const { return m_engine->changeGeneration(); }

    // Null when no current value is kept.
    const Value* find(qint64 userId) const
    {
        const auto found = m_values.constFind(userId);
        return found != m_values.constEnd() && found->first == generation() ? &found->second : nullptr;
    }

    // builtAtGeneration is read before the reads the value was built from; a value that the
    // storage has changed under since is not kept.
    void keep(qint64 userId, quint64 builtAtGeneration, const Value& value)
    {
        if (builtAtGeneration != generation()) {
            return;
        }
        if (m_values.size() >= kMaxValues && !m_values.contains(userId)) {
            m_values.removeIf(
                [builtAtGeneration](const auto& kept) { return kept.value().first != builtAtGeneration; });
            if (m_values.size() >= kMaxValues) {
                m_values.erase(m_values.begin());
            }
        }
        m_values.insert(userId, std::pair { builtAtGeneration, value });
    }

private:
    explicit KeptPerUser(Engine* engine)
        : QObject(engine)
        , m_engine(engine)
    {
    }

    Engine* m_engine;
    QHash<qint64, std::pair<quint64, Value>> m_values;
};
