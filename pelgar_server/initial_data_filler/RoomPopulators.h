#pragma once

#include "Populator.h"

#include <QList>
#include <QStringList>

#include <set>
#include <utility>

class UserSet;

namespace initial_data_filler_impl {

// Private rooms between random pairs of users, about the configured number per user.
class PrivateRoomPopulator : public Populator {
    Q_OBJECT

public:
    using UserIdPair = std::pair<qint64, qint64>;

    explicit PrivateRoomPopulator(TestDataFillerContext* context);

    // Distinct pairs, the smaller id first; never more than there are.
    static std::set<UserIdPair> randomUserIdPairs(const QList<qint64>& userIds, int numberOfPrivateRoomsPerUser);

public slots:
    void createNextPrivateRooms() { createNextBatch(); }

protected:
    void prepare() override;
    bool isFinished() const override;
    void createOne() override;

private:
    QList<UserIdPair> m_pairs;
};

// Public rooms named from the name files, with random members and membership flags.
class PublicRoomPopulator : public Populator {
    Q_OBJECT

public:
    explicit PublicRoomPopulator(TestDataFillerContext* context);

    void createPublicRoom(const QString& roomName);
    UserSet randomMembers() const;
    // One name per room to create; names repeat when the files hold fewer.
    QStringList loadPublicRoomNames() const;
    // The non-empty lines of the file, untrimmed; none when it cannot be read.
    static QStringList readPublicRoomNames(const QString& filePath);

public slots:
    void createNextPublicRooms() { createNextBatch(); }

protected:
    void prepare() override;
    bool isFinished() const override;
    void createOne() override;

private:
    QStringList m_roomNames;
};

} // namespace initial_data_filler_impl
