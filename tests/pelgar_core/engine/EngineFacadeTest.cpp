/*
 * Tests the engine as a whole: the objects it owns, the order in which they are destroyed, and how
 * its single event signal reaches listeners. The fixture supplies a running engine, its storage
 * and a recorder that is connected as one more listener. The delivery tests connect listeners of
 * their own, call a sub-engine and check what each listener saw and in which order. The last test
 * covers calls that the engine refuses, which show up in the log and not as events.
 */
#include "AttachmentDownloadTaskEngine.h"
#include "AttachmentEngine.h"
#include "AttachmentUploadTaskEngine.h"
#include "EngineTestFixture.h"
#include "LocalDataItemEngine.h"
#include "LogCapture.h"
#include "PushNotificationOptions.h"
#include "RoomEngine.h"
#include "ServerPropertyChangedEngineEvent.h"
#include "ServerPropertyEngine.h"
#include "TextMessageEngine.h"
#include "UserEngine.h"
#include "UserPictureEngine.h"
#include "UserSessionSnapshotEngine.h"
#include "UserSet.h"
#include "UserToRoomRelationEngine.h"

namespace {

using EngineFacadeTest = EngineTest;

TEST_F(EngineFacadeTest, StorageIsTheFirstChildAndTheSubEnginesFollowInCreationOrder)
{
    // QObject keeps its children in the order they were added, and it also deletes them in that
    // order. This list therefore fixes the order of destruction too, which a later test relies on.
    const QList<QObject*> expected = {
        m_storage,
        m_engine->userEngine(),
        m_engine->userPictureEngine(),
        m_engine->roomEngine(),
        m_engine->userToRoomRelationEngine(),
        m_engine->textMessageEngine(),
        m_engine->attachmentEngine(),
        m_engine->attachmentUploadTaskEngine(),
        m_engine->attachmentDownloadTaskEngine(),
        m_engine->localDataItemEngine(),
        m_engine->serverPropertyEngine(),
        m_engine->userSessionSnapshotEngine(),
    };
    // Compares pointers as well as length, so any additional child object of the engine fails the
    // test.
    EXPECT_EQ(m_engine->children(), expected);
    QStringList classNames;
    for (const QObject* child : expected) {
        classNames.append(QString::fromLatin1(child->metaObject()->className()));
    }
    // The storage's name is read from the object because its class depends on whether the tests
    // run with the storage cache. The sub-engines are compared with fixed names, which pins the
    // implementing classes behind the interfaces.
    EXPECT_EQ(classNames,
        (QStringList { QString::fromLatin1(m_storage->metaObject()->className()), "engine_impl::UserEngineImpl",
            "engine_impl::UserPictureEngineImpl", "engine_impl::RoomEngineImpl",
            "engine_impl::UserToRoomRelationEngineImpl", "engine_impl::TextMessageEngineImpl",
            "engine_impl::AttachmentEngineImpl", "engine_impl::AttachmentUploadTaskEngineImpl",
            "engine_impl::AttachmentDownloadTaskEngineImpl", "engine_impl::LocalDataItemEngineImpl",
            "engine_impl::ServerPropertyEngineImpl", "engine_impl::UserSessionSnapshotEngineImpl" }));
}

TEST_F(EngineFacadeTest, DatabaseFilePathNameIsTheStoragesOwn)
{
    // The addresses are compared, so both getters must return a reference to one and the same
    // string and an equal copy is not enough.
    EXPECT_EQ(&m_engine->databaseFilePathName(), &m_storage->databaseFilePathName());
    EXPECT_EQ(m_engine->databaseFilePathName(), m_databasePath);
}

TEST_F(EngineFacadeTest, DestructionClosesTheStorageBeforeTheSubEnginesGo)
{
    QStringList destroyed;
    for (QObject* child : m_engine->children()) {
        // The name is captured now because destroyed is emitted from the QObject destructor, when
        // the derived parts of the child are already gone.
        QObject::connect(child, &QObject::destroyed,
            [&destroyed, name = QString::fromLatin1(child->metaObject()->className())] { destroyed.append(name); });
    }
    // The recorder goes first, while the engine it is connected to still exists. After the next
    // line the storage pointer of the fixture is dangling and must not be used.
    m_events.reset();
    m_engine.reset();
    // 12 is the storage and the eleven sub-engines. The assertion is fatal because the lines below
    // read entries by position, which needs a filled list.
    ASSERT_EQ(destroyed.size(), 12);
    EXPECT_EQ(destroyed.first(),
        engineTestsUseStorageCache() ? QStringLiteral("storage_cache_impl::StorageCacheImpl")
                                     : QStringLiteral("StorageImpl"));
    EXPECT_EQ(destroyed.at(1), QStringLiteral("engine_impl::UserEngineImpl"));
    EXPECT_EQ(destroyed.last(), QStringLiteral("engine_impl::UserSessionSnapshotEngineImpl"));
}

// Every listener gets the very object, once, while the writing operation still runs, and
// sees the new state through the engine.
TEST_F(EngineFacadeTest, EveryListenerGetsTheSameEventOnceInsideTheOperation)
{
    // The pointers are kept only to compare identity. The events are not alive after the emission
    // and must not be dereferenced later.
    QList<const EngineEvent*> first;
    QList<const EngineEvent*> second;
    bool storedWhenAnnounced = false;
    QObject::connect(m_engine.get(), &Engine::engineEvent, [&](const EngineEvent& event) {
        first.append(&event);
        // Reading the options back inside the listener is the actual check: it becomes true only
        // if the new value, disabled, is already visible at the time of the announcement.
        storedWhenAnnounced = !m_engine->serverPropertyEngine()->pushNotificationOptions().isPushNotificationsEnabled();
    });
    QObject::connect(m_engine.get(), &Engine::engineEvent, [&](const EngineEvent& event) { second.append(&event); });

    m_engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));

    ASSERT_EQ(first.size(), 1);
    // Equal lists mean that the second listener was also called once and with the same address, so
    // no copy was made between the two.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(storedWhenAnnounced);
    EXPECT_EQ(m_events->count(), 1);
}

// A listener may call the engine; the nested event reaches everyone before the outer one
// reaches the listeners connected later.
TEST_F(EngineFacadeTest, EventsOfAListenersOwnCallsAreDeliveredNested)
{
    // The user and the room are created before the listeners are connected, so the recorded order
    // begins with the relation.
    addUser(1);
    addRoom(2);
    QStringList order;
    QObject::connect(m_engine.get(), &Engine::engineEvent, [&](const EngineEvent& event) {
        // The event is noted before the nested call. Otherwise the deletion would be listed ahead
        // of the creation that caused it.
        order.append(QStringLiteral("first:") + event.type().name());
        // The condition ends the nesting: the deletion also arrives at this listener, but it is of
        // another type and triggers no further call.
        if (event.type() == EngineEventType::UserToRoomRelationCreated) {
            m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(1, 2);
        }
    });
    QObject::connect(m_engine.get(), &Engine::engineEvent,
        [&](const EngineEvent& event) { order.append(QStringLiteral("second:") + event.type().name()); });

    m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
        UserToRoomRelation(1, 2, UserToRoomRelationProperties()));

    // The creation reaches the first listener, which deletes the relation. That deletion runs
    // through both listeners before the call returns, and only then does the second one get the
    // creation. A later listener can thus hear of a deletion before the matching creation.
    EXPECT_EQ(order,
        (QStringList { "first:UserToRoomRelationCreatedEngineEvent", "first:UserToRoomRelationDeletedEngineEvent",
            "second:UserToRoomRelationDeletedEngineEvent", "second:UserToRoomRelationCreatedEngineEvent" }));
}

TEST_F(EngineFacadeTest, ARefusedOperationLogsWhyAndEmitsNothing)
{
    addUser(1);
    // Starts after the valid user was added, so it holds only the lines of the two refused calls.
    LogCapture log;
    // Uses the id of the stored user with another name, so an overwrite would be noticed in the
    // name check below.
    m_engine->userEngine()->createUser(
        User(1, QStringLiteral("other"), QStringLiteral("hash"), UserStatus::Active, false, UserProperties(), 1, 1));
    // Id 1 belongs to a user, and no room was added, so the lookup by room id has to fail.
    m_engine->roomEngine()->deleteRoom(1);
    EXPECT_EQ(
        log.texts(QtCriticalMsg), (QStringList { "User already exists with userId=1", "Room not found by roomId=1." }));
    EXPECT_EQ(m_engine->userEngine()->userByUserId(1).userName(), QStringLiteral("user1"));
    // The count would also include an event left over from adding the user, so that helper must
    // leave the recorder empty.
    EXPECT_EQ(m_events->count(), 0);
}

} // namespace
