/*
 * Checks two things that depend on which users exist: the engine that stores session snapshots and
 * the validator for user names. Snapshots go in through the engine and are mostly read back
 * through the DAO as short texts, so the tests see the rows and not the engine's own account of
 * them. Each snapshot test ends by checking that no event was recorded. The validator runs through
 * a table of cases and is held against the toolkit validator it builds on.
 */
#include "UserSessionSnapshotEngine.h"

#include "EngineTestFixture.h"
#include "PelgarUserNameInputValidator.h"
#include "UserSessionSnapshot.h"
#include "UserSessionSnapshotDao.h"

namespace {

// All but the session, user and access time is fixed. The device token and the key are read back
// in the test of taking.
UserSessionSnapshot snapshotOf(const QByteArray& userSessionId, qint64 userId, qint64 lastAccessedUtcMillis = 5)
{
    return UserSessionSnapshot(userSessionId, userId,
        UserSessionSnapshotProperties(ClientType::iOS, QStringLiteral("device"), QStringLiteral("voip"), "key", false),
        lastAccessedUtcMillis);
}

// Users 3 and 9 exist; 7 does not.
class UserSessionSnapshotEngineTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        addUser(3);
        addUser(9);
        endTurn();
    }

    UserSessionSnapshotEngine* snapshots() const { return m_engine->userSessionSnapshotEngine(); }

    // "session:user:last access" of every stored row, in session id order.
    QStringList stored() const
    {
        QStringList texts;
        for (const UserSessionSnapshot& snapshot :
            m_storage->userSessionSnapshotDao()->selectAllUserSessionSnapshots()) {
            texts.append(QStringLiteral("%1:%2:%3")
                             .arg(QString::fromLatin1(snapshot.userSessionId()))
                             .arg(snapshot.userId())
                             .arg(snapshot.lastAccessedByClientUtcMillis()));
        }
        // Sorted here, so the tests do not depend on the order in which the DAO returns the rows.
        texts.sort();
        return texts;
    }
};

TEST_F(UserSessionSnapshotEngineTest, ReplacingKeepsOnlySnapshotsOfExistingUsers)
{
    snapshots()->saveUserSessionSnapshot(snapshotOf("old", 3));
    // "old" goes because the new list lacks it, although its user exists. "b" is left out because
    // user 7 is missing, without holding up "a" and "c".
    snapshots()->replaceAllUserSessionSnapshots({ snapshotOf("a", 3), snapshotOf("b", 7), snapshotOf("c", 9) });
    EXPECT_EQ(stored(), (QStringList { "a:3:5", "c:9:5" }));
    // An empty list is a valid replacement and clears the table.
    snapshots()->replaceAllUserSessionSnapshots({});
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(m_events->count(), 0);
}

TEST_F(UserSessionSnapshotEngineTest, TakingHandsEverySnapshotOverOnce)
{
    EXPECT_TRUE(snapshots()->takeAllUserSessionSnapshots().isEmpty());
    snapshots()->saveUserSessionSnapshot(snapshotOf("a", 3));
    snapshots()->saveUserSessionSnapshot(snapshotOf("b", 9));
    const QList<UserSessionSnapshot> taken = snapshots()->takeAllUserSessionSnapshots();
    ASSERT_EQ(taken.size(), 2);
    // The order of the taken snapshots is left open, so the one to check is picked by its session
    // id.
    const UserSessionSnapshot& first = taken.first().userSessionId() == "a" ? taken.first() : taken.last();
    EXPECT_EQ(first.userId(), 3);
    EXPECT_EQ(first.properties().clientDeviceToken(), QStringLiteral("device"));
    EXPECT_EQ(first.properties().pushNotificationEncryptionKey(), QByteArray("key"));
    // Taking also removes the rows, so a second call finds nothing.
    EXPECT_TRUE(snapshots()->takeAllUserSessionSnapshots().isEmpty());
    EXPECT_EQ(m_events->count(), 0);
}

TEST_F(UserSessionSnapshotEngineTest, SavingReplacesTheSessionAndDropsOneOfAMissingUser)
{
    snapshots()->saveUserSessionSnapshot(snapshotOf("a", 3, 5));
    // The session id is the key: the second save leaves one row, with access time 6 in place of 5.
    snapshots()->saveUserSessionSnapshot(snapshotOf("a", 3, 6));
    EXPECT_EQ(stored(), QStringList { "a:3:6" });
    // The same session now comes with a user who does not exist. The new snapshot is not stored,
    // and the row that user 3 had under "a" goes as well.
    snapshots()->saveUserSessionSnapshot(snapshotOf("a", 7, 8));
    EXPECT_TRUE(stored().isEmpty());
    snapshots()->saveUserSessionSnapshot(snapshotOf("b", 9));
    snapshots()->deleteUserSessionSnapshot("b");
    // Deleting an unknown session is quietly accepted.
    snapshots()->deleteUserSessionSnapshot("missing");
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(m_events->count(), 0);
}

struct UserNameCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    QString input;
    bool isValid;
    // Empty: the toolkit validator's own result.
    QString message;
};

class PelgarUserNameInputValidatorTest : public EngineTest, public ::testing::WithParamInterface<UserNameCase> { };

TEST_P(PelgarUserNameInputValidatorTest, AddsTheTakenNameToTheToolkitRule)
{
    // Takes the name "user3", which the cases below try to use again.
    addUser(3);
    const PelgarUserNameInputValidator validator(m_engine.get());
    const InputValidationResult result = validator.validate(GetParam().input);
    EXPECT_EQ(result.isValid(), GetParam().isValid);
    // Without a message of its own a case must match the toolkit validator in message and input,
    // for refused names as well as for accepted ones.
    if (GetParam().message.isEmpty()) {
        const InputValidationResult base = UserNameInputValidator().validate(GetParam().input);
        EXPECT_EQ(result.message(), base.message());
        EXPECT_EQ(result.input(), base.input());
    } else {
        EXPECT_EQ(result.message(), GetParam().message);
        // A taken name is handed back as it was typed.
        EXPECT_EQ(result.input(), GetParam().input);
    }
    // The colour is the same for accepted and refused names.
    EXPECT_EQ(result.color(), QStringLiteral("#ff0000"));
    EXPECT_EQ(validator.ruleText(), UserNameInputValidator().ruleText());
}

// "USER3" passes although "user3" exists, so names are compared with regard to case. Empty,
// TooLong and NotPrintable are refused by the toolkit rule alone, whose message has to come
// through unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, PelgarUserNameInputValidatorTest,
    ::testing::Values(UserNameCase { "Free", "lynx", true, {} },
        UserNameCase { "Taken", "user3", false, "The \"user3\" username is already taken" },
        UserNameCase { "OtherCaseIsFree", "USER3", true, {} }, UserNameCase { "Empty", "", false, {} },
        UserNameCase { "TooLong", QString(129, 'a'), false, {} }, UserNameCase { "NotPrintable", "user 3", false, {} }),
    [](const ::testing::TestParamInfo<UserNameCase>& testCase) { return std::string(testCase.param.name); });

} // namespace
