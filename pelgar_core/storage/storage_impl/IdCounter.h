#pragma once

#include "EntityType.h"

namespace storage_impl {

class StatementCache;

// Draws entity ids from the ID_COUNTER table: per kind from 1 upwards, never twice.
class IdCounter {
public:
    // Creates the ID_COUNTER table when missing.
    explicit IdCounter(StatementCache* statementCache);

    IdCounter(const IdCounter&) = delete;
    IdCounter& operator=(const IdCounter&) = delete;

    // A write: it opens the turn's transaction.
    qint64 nextId(EntityType entityType);

private:
    StatementCache* m_statementCache = nullptr;
};

} // namespace storage_impl
