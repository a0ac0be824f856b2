#pragma once

#include "Populator.h"
#include "TestDataSources.h"

#include <QHash>

namespace initial_data_filler_impl {

// The administrator and the configured number of users, made from the character pictures.
class UserPopulator : public Populator {
    Q_OBJECT

public:
    explicit UserPopulator(TestDataFillerContext* context);

    void createUser(const Character& character);

public slots:
    void createNextUsers() { createNextBatch(); }

protected:
    void prepare() override;
    bool isFinished() const override;
    void createOne() override;

private:
    CharacterList m_characters;
    // Users made so far per character user name: the later ones are numbered.
    QHash<QString, int> m_nameCounts;
};

} // namespace initial_data_filler_impl
