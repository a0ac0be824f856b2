/*
 * Creates private rooms between pairs of users and public rooms with random members. Both
 * populators work out their whole list in prepare, pairs in one case and names in the other, and
 * createOne then takes one entry at a time until the list is empty. Users are read from the user
 * engine, so they have to be stored before either populator runs.
 */
#include "RoomPopulators.h"

#include "Engine.h"
#include "FileUtil.h"
#include "PopulatorRandom.h"
#include "RandomUtil.h"
#include "Room.h"
#include "RoomEngine.h"
#include "StringUtil.h"
#include "TestDataFillerContext.h"
#include "TestDataSources.h"
#include "UserEngine.h"
#include "UserSet.h"
#include "UserToRoomRelationSet.h"

#include <QDateTime>

#include <algorithm>

namespace initial_data_filler_impl {

namespace {

constexpr double kMembershipFlagChance = 0.2;

} // namespace

PrivateRoomPopulator::PrivateRoomPopulator(TestDataFillerContext* context)
    : Populator(context, { "### Creating private rooms...", 0, true })
{
}

void PrivateRoomPopulator::prepare()
{
    const QList<qint64> userIds = engine()->userEngine()->allUsers().userIds();
    const std::set<UserIdPair> pairs = randomUserIdPairs(userIds, context()->config().numberOfPrivateRoomsPerUser());
    m_pairs = QList<UserIdPair>(pairs.begin(), pairs.end());
    // Taken from the pairs actually drawn, which can be fewer than the configuration asks for.
    m_progress = ProgressMeter(QStringLiteral("private rooms"), int(m_pairs.size()));
}

bool PrivateRoomPopulator::isFinished() const
{
    return m_pairs.isEmpty();
}

void PrivateRoomPopulator::createOne()
{
    // Taking from the end avoids shifting the rest; the order of creation does not matter here.
    const UserIdPair pair = m_pairs.takeLast();
    engine()->roomEngine()->createPrivateRoom(pair.first, pair.second);
}

std::set<PrivateRoomPopulator::UserIdPair> PrivateRoomPopulator::randomUserIdPairs(
    const QList<qint64>& userIds, int numberOfPrivateRoomsPerUser)
{
    std::set<UserIdPair> pairs;
    const qint64 userCount = userIds.size();
    if (userCount < 2) {
        return pairs;
    }
    // In 64 bits: the number of all pairs of 65,536 users already exceeds 32.
    const qint64 target
        = std::min(userCount * (userCount - 1) / 2, qint64(numberOfPrivateRoomsPerUser) * userCount / 2);
    while (qint64(pairs.size()) < target) {
        const qint64 first = userIds.at(randomIndex(userCount));
        const qint64 second = userIds.at(randomIndex(userCount));
        if (first != second) {
            // With the smaller id first, 7 and 3 make the same pair as 3 and 7, so the set drops
            // the repeat and the loop draws again.
            pairs.insert(std::minmax(first, second));
        }
    }
    return pairs;
}

PublicRoomPopulator::PublicRoomPopulator(TestDataFillerContext* context)
    : Populator(context, { "### Creating public rooms...", 0, false })
{
    m_progress = ProgressMeter(QStringLiteral("public rooms"), context->config().totalNumberOfPublicRooms());
}

void PublicRoomPopulator::prepare()
{
    m_roomNames = loadPublicRoomNames();
}

bool PublicRoomPopulator::isFinished() const
{
    return m_roomNames.isEmpty();
}

void PublicRoomPopulator::createOne()
{
    createPublicRoom(m_roomNames.takeFirst());
}

void PublicRoomPopulator::createPublicRoom(const QString& roomName)
{
    const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
    RoomEngine* roomEngine = engine()->roomEngine();
    // The id is fetched before the room is stored because every membership below has to carry it.
    const Room room(roomEngine->nextRoomId(), RoomType::Public, roomName, RoomProperties(), nowUtcMillis, nowUtcMillis);
    UserToRoomRelationSet relations;
    for (const User& member : randomMembers()) {
        UserToRoomRelationProperties properties;
        // Each call returns a changed copy that has to be assigned back. The four flags are drawn
        // independently, so a member can be both pinned and archived.
        properties = properties.withModerator(RandomUtil::randomChance(kMembershipFlagChance));
        properties = properties.withNotificationsMuted(RandomUtil::randomChance(kMembershipFlagChance));
        properties = properties.withPinned(RandomUtil::randomChance(kMembershipFlagChance));
        properties = properties.withArchived(RandomUtil::randomChance(kMembershipFlagChance));
        relations.insert(UserToRoomRelation(member.userId(), room.roomId(), properties));
    }
    roomEngine->createRoom(room, relations);
}

UserSet PublicRoomPopulator::randomMembers() const
{
    const UserSet users = engine()->userEngine()->allUsers();
    const TestDataFillerConfig& config = context()->config();
    // A minimum above the maximum is taken as the maximum.
    const qint64 maxCount = config.maxUsersInPublicRoom();
    // A minimum of 5 with a maximum of 3 gives exactly 3 members.
    const qint64 minCount = std::min<qint64>(config.minUsersInPublicRoom(), maxCount);
    const qint64 memberCount = randomInRange(minCount, maxCount);
    // With too few users everyone joins. This also lets the loop below end, as it draws until the
    // set holds enough different users.
    if (users.size() < memberCount) {
        return users;
    }
    UserSet members;
    while (members.size() < memberCount) {
        members.insert(users.list().at(randomIndex(users.size())));
    }
    return members;
}

// Collects the names of all text files, then repeats or cuts the list to the configured total.
// Three names for 10 rooms double to 6 and 12 and are cut to 10, so one name is used four times
// and the others three times.
QStringList PublicRoomPopulator::loadPublicRoomNames() const
{
    QStringList names;
    for (const QFileInfo& file : regularFilesIn(context()->config().publicRoomNamesDirs())) {
        if (file.suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0) {
            names += readPublicRoomNames(file.absoluteFilePath());
        }
    }
    // Shuffled before the cut, so that a surplus of names gives a random selection and not the
    // first files' names.
    names = shuffled(names);
    const qsizetype total = context()->config().totalNumberOfPublicRooms();
    // Without any name no doubling reaches the total: no rooms then.
    if (names.isEmpty()) {
        return names;
    }
    while (names.size() < total) {
        names += names;
    }
    // A total of 0 leaves no names and so no rooms; a negative total skips the cut and keeps every
    // name.
    if (total >= 0) {
        names = names.mid(0, total);
    }
    // Shuffled again, because doubling repeats the same sequence of names over and over.
    return shuffled(names);
}

QStringList PublicRoomPopulator::readPublicRoomNames(const QString& filePath)
{
    QByteArray content;
    if (!FileUtil::readAll(filePath, &content)) {
        return QStringList();
    }
    QStringList names = StringUtil::splitToLines(QString::fromUtf8(content));
    names.removeAll(QString());
    return names;
}

} // namespace initial_data_filler_impl
