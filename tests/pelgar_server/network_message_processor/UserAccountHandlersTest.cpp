// Accounts created, renamed, given new passwords, profiles, roles and statuses through the gate,
// what the other clients hear of it, and what searches and look-ups show of other users.
#include "HandlerInboxFixture.h"

#include "CreateUserRequest.h"
#include "CreateUserResponse.h"
#include "DataSyncRequiredEvent.h"
#include "GlobalPermissions.h"
#include "InputValidationResult.h"
#include "PasswordInputValidator.h"
#include "PelgarUserNameInputValidator.h"
#include "SearchUserRequest.h"
#include "SearchUserResponse.h"
#include "SetUserAdminRoleRequest.h"
#include "SetUserAdminRoleResponse.h"
#include "SetUserNameRequest.h"
#include "SetUserNameResponse.h"
#include "SetUserPasswordRequest.h"
#include "SetUserPasswordResponse.h"
#include "SetUserProfileFieldsRequest.h"
#include "SetUserProfileFieldsResponse.h"
#include "SetUserStatusRequest.h"
#include "SetUserStatusResponse.h"
#include "UserSet.h"
#include "UsersByUserIdsRequest.h"
#include "UsersByUserIdsResponse.h"

#include <functional>

namespace user_account_handlers_test {

using namespace client_server_protocol;
using namespace handler_test;

// Kept in plain text because the fixture stores only its hash, while a user changing their own
// password has to send the current one in the request.
const QString kAlicePassword = QStringLiteral("Alice-Pass-1");

// Users have no equality: what a change could touch is compared.
std::string printed(const User& user)
{
    // The hash and the modification time are appended explicitly, so a request that should change
    // nothing is caught even if it only rewrote the account with a fresh time stamp.
    return (user.toString() + QLatin1Char(' ') + user.passwordHash() + QLatin1Char(' ')
        + QString::number(user.lastModifiedUtcMillis()) + QLatin1Char(' ') + user.properties().toString())
        .toStdString();
}

// Only the first name, addresses, permissions and the forced password change differ between
// callers. The other fields are fixed, so a test can compare one of them, such as the birth date,
// with a literal.
UserProperties profile(const QString& firstName, const QStringList& emailAddresses,
    const GlobalPermissions& permissions = GlobalPermissions(), bool isForcedToChangePassword = false)
{
    return UserProperties(QStringLiteral("Dr"), firstName, QStringLiteral("M"), QStringLiteral("Last"),
        QStringLiteral("nick"), QDate(1990, 1, 2), QStringLiteral("engineer"), QStringLiteral("dept"),
        QStringLiteral("desc"), { QStringLiteral("+1") }, emailAddresses, { QStringLiteral("url") },
        { QStringLiteral("street") }, permissions, isForcedToChangePassword, true);
}

// Built by reading an argument list that holds just the phrase, unlike the other requests here,
// which are constructed directly with kRequestId.
SearchUserRequest search(const QString& phrase)
{
    return handler_test::readRequest<SearchUserRequest>([&](ArgList& args) { args.appendString(phrase); });
}

// The administrator, Alice with a known password and a full profile, and Bob.
class UserAccountHandlersTest : public handler_test::HandlerInboxTest {
protected:
    void SetUp() override
    {
        HandlerInboxTest::SetUp();
        addUser(kAdmin, true);
        // Written straight to the engine with both times at 1000, so a later stamp stands out
        // against the old value. The forced password change starts as true, which lets the tests
        // see whether a request clears it or leaves it alone.
        users()->createUser(
            User(kAlice, QStringLiteral("alice"), User::passwordHashFromPassword(kAlicePassword), UserStatus::Active,
                false, profile(QStringLiteral("Alice"), { QStringLiteral("a@x") }, {}, true), 1000, 1000));
        addUser(kBob);
        // Must follow the accounts added with fixed ids. Without it the id counter could hand a
        // new account an id that is already in use, and creation would fail as in
        // CreateUserOverATakenIdTest.
        reserveFixedIds();
        endTurn();
    }

    UserEngine* users() const { return m_engine->userEngine(); }
    User stored(qint64 userId) const { return users()->userByUserId(userId); }

    // The validator looks at the engine as it is at the moment of the call, so the result depends
    // on which names are taken then. Call it while the account that causes the refusal still has
    // the name.
    QString nameRuleMessage(const QString& name) const
    {
        return PelgarUserNameInputValidator(m_engine.get()).validate(name).message();
    }
    static QString passwordRuleMessage(const QString& password)
    {
        return PasswordInputValidator(1).validate(password).message();
    }

    // The stored user changed by the request, stamped between the request and its answer, its
    // creation time kept.
    void expectStamped(qint64 userId, qint64 before, qint64 after)
    {
        // Both bounds are inclusive because the clock counts whole milliseconds and may not
        // advance between the request and the check. The creation time of 1000 holds for the
        // accounts of SetUp, not for one created through a request.
        const User user = stored(userId);
        EXPECT_GE(user.lastModifiedUtcMillis(), before);
        EXPECT_LE(user.lastModifiedUtcMillis(), after);
        EXPECT_EQ(user.createdUtcMillis(), 1000);
    }
};

struct CreateRefusalCase {
    const char* name;
    QString userName;
    QString password;
    // Which validator's message the answer carries.
    bool isNameProblem;
};

class CreateUserRefusalTest : public UserAccountHandlersTest,
                              public ::testing::WithParamInterface<CreateRefusalCase> { };

TEST_P(CreateUserRefusalTest, AnswersTheValidatorsMessageAndANullUser)
{
    const CreateRefusalCase& c = GetParam();
    // The expected text comes from the validator itself, so the cases stay valid when its wording
    // changes. It is taken before the request, while the engine is in the state the handler will
    // meet.
    const QString expected = c.isNameProblem ? nameRuleMessage(c.userName) : passwordRuleMessage(c.password);
    // An empty message would mean the validator accepts the input, and expectError with an empty
    // text stands for success. A case that no longer breaks its rule therefore stops here.
    ASSERT_FALSE(expected.isEmpty());
    const auto answer = this->answer<CreateUserResponse>(
        CreateUserRequest(kRequestId, c.userName, c.password, UserProperties()), kAdmin);
    expectError(answer.error(), expected);
    EXPECT_TRUE(answer.createdUser().isNull());
    // The three are the administrator, Alice and Bob: a refused request adds no account.
    EXPECT_EQ(users()->allUsers().size(), 3);
}

// Each case but one breaks a single rule, so the message can come from one validator only.
// "BothBadReportsTheName" pairs a name containing a space with an empty password and expects the
// name's message, which fixes the order in which problems are reported.
INSTANTIATE_TEST_SUITE_P(Cases, CreateUserRefusalTest,
    ::testing::Values(CreateRefusalCase { "NameTaken", QStringLiteral("alice"), QStringLiteral("Good-Pass-1"), true },
        CreateRefusalCase { "NameTooLong", QString(129, QLatin1Char('n')), QStringLiteral("Good-Pass-1"), true },
        CreateRefusalCase { "BothBadReportsTheName", QStringLiteral("bad name"), QString(), true },
        CreateRefusalCase { "PasswordEmpty", QStringLiteral("carol"), QString(), false },
        CreateRefusalCase { "PasswordWithSpace", QStringLiteral("carol"), QStringLiteral("has space"), false }),
    [](const ::testing::TestParamInfo<CreateRefusalCase>& param) { return std::string(param.param.name); });

TEST_F(UserAccountHandlersTest, ACreatedUserIsAnActiveOrdinaryAccountWithTheSentPropertiesAndOthersHearOfIt)
{
    Client& adminClient = clientOf(kAdmin);
    // All permissions are granted on purpose: the account must still come out as not an
    // administrator, since that role is held apart from the personal permissions.
    const UserProperties sent
        = profile(QStringLiteral("Carol"), { QStringLiteral("c@x") }, GlobalPermissions::allGranted());
    const qint64 before = nowUtcMillis();
    const auto answer = this->answer<CreateUserResponse>(
        CreateUserRequest(kRequestId, QStringLiteral("carol"), QStringLiteral("Carol-Pass-1"), sent), kAdmin);
    expectError(answer.error(), {});
    const User created = answer.createdUser();
    ASSERT_FALSE(created.isNull());
    // The answer carries the account as the engine stored it, password hash included. Searches and
    // look-ups by id blank the hash instead.
    EXPECT_EQ(printed(created), printed(stored(created.userId())));
    EXPECT_EQ(created.userName(), QStringLiteral("carol"));
    // This comparison relies on the same password giving the same hash at every call.
    EXPECT_EQ(created.passwordHash(), User::passwordHashFromPassword(QStringLiteral("Carol-Pass-1")));
    EXPECT_EQ(created.status(), UserStatus::Active);
    EXPECT_FALSE(created.isAdmin());
    EXPECT_EQ(created.properties(), sent);
    EXPECT_GE(created.createdUtcMillis(), before);
    // A new account has equal creation and modification times, so it does not look as if it had
    // been changed since.
    EXPECT_EQ(created.createdUtcMillis(), created.lastModifiedUtcMillis());

    // The event does not come with the answer but after a delay, so the inbox is read only once
    // that has passed. Exactly one event is expected for the one change.
    passDataSyncDelay();
    EXPECT_EQ(Inbox::takeReceived<DataSyncRequiredEvent>(adminClient).size(), 1);
}

// Ids given out before the counter knew of them: the engine keeps the account that has the id.
class CreateUserOverATakenIdTest : public handler_test::HandlerInboxTest { };

TEST_F(CreateUserOverATakenIdTest, AnswersThatNoUserWasCreatedRatherThanTheAccountOfTheId)
{
    // This fixture does not call reserveFixedIds, so the id drawn for "carol" is one the
    // administrator already holds. The handler has to notice that the account under that id is not
    // the one it meant to create.
    addUser(kAdmin, true);
    endTurn();
    const auto answer = this->answer<CreateUserResponse>(
        CreateUserRequest(kRequestId, QStringLiteral("carol"), QStringLiteral("Carol-Pass-1"), UserProperties()),
        kAdmin);
    expectError(answer.error(), QStringLiteral("Cannot create user"));
    EXPECT_TRUE(answer.createdUser().isNull());
}

TEST_F(UserAccountHandlersTest, RenamingRefusesAMissingUserAndTheCurrentNameAndOtherwiseStampsTheChange)
{
    expectError(
        answer<SetUserNameResponse>(SetUserNameRequest(kRequestId, kMissing, QStringLiteral("x")), kAdmin).error(),
        QStringLiteral("User not found by userId=42."));
    const auto same
        = answer<SetUserNameResponse>(SetUserNameRequest(kRequestId, kBob, QStringLiteral("user3")), kAdmin);
    // "user3" is the name Bob has from the set-up. It is still his after the refusal, so the
    // validator asked now gives the message the handler gave: a user's own current name counts as
    // taken.
    expectError(same.error(), nameRuleMessage(QStringLiteral("user3")));
    EXPECT_EQ(same.userId(), kBob);
    // Still the time from the set-up, so the refused rename wrote nothing.
    EXPECT_EQ(stored(kBob).lastModifiedUtcMillis(), 1000);

    const qint64 before = nowUtcMillis();
    const auto renamed
        = answer<SetUserNameResponse>(SetUserNameRequest(kRequestId, kBob, QStringLiteral("Robert")), kAdmin);
    expectError(renamed.error(), {});
    EXPECT_EQ(renamed.userId(), kBob);
    EXPECT_EQ(stored(kBob).userName(), QStringLiteral("Robert"));
    expectStamped(kBob, before, nowUtcMillis());
}

// The requester sends the request and the target is the account whose password changes. They
// differ when an administrator acts for somebody else, and then the current password is left
// empty.
struct PasswordCase {
    const char* name;
    qint64 requester;
    qint64 target;
    QString currentPassword;
    QString newPassword;
    // Empty when the change is made; "rule" for the password rule's message.
    QString errorText;
};

class SetUserPasswordTest : public UserAccountHandlersTest, public ::testing::WithParamInterface<PasswordCase> { };

TEST_P(SetUserPasswordTest, ChangesOnlyWithTheRightCurrentPasswordOrAsAdministrator)
{
    const PasswordCase& c = GetParam();
    // Taken before the request for comparison afterwards. In the case of the missing target this
    // is whatever the engine returns for an unknown id, and it must print the same both times.
    const User before = stored(c.target);
    // "rule" is a marker, not an expected text: it is replaced by the message the validator gives
    // for this new password.
    const QString expectedError
        = c.errorText == QStringLiteral("rule") ? passwordRuleMessage(c.newPassword) : c.errorText;
    const qint64 sentAt = nowUtcMillis();
    const auto answer = this->answer<SetUserPasswordResponse>(
        SetUserPasswordRequest(kRequestId, c.target, c.currentPassword, c.newPassword), c.requester);
    expectError(answer.error(), expectedError);
    EXPECT_EQ(answer.userId(), c.target);
    // A refusal must leave the hash, the flags and the modification time as they were. The checks
    // below apply only to a change that was made.
    if (!expectedError.isEmpty()) {
        EXPECT_EQ(printed(stored(c.target)), printed(before));
        return;
    }
    const User after = stored(c.target);
    EXPECT_EQ(after.passwordHash(), User::passwordHashFromPassword(c.newPassword));
    // Alice starts with the forced change set, and a new password clears it. This holds in both
    // successful cases, so also when the administrator chose the password.
    EXPECT_FALSE(after.properties().isUserForcedToChangeItsPassword());
    // Clearing the flag means writing the properties anew; the first name shows that the rest of
    // the profile came along.
    EXPECT_EQ(after.properties().firstName(), before.properties().firstName());
    expectStamped(c.target, sentAt, nowUtcMillis());
}

// In each refused case one thing alone is wrong. "a b", for example, is sent with the right
// current password, so only the space in it can cause the refusal.
INSTANTIATE_TEST_SUITE_P(Cases, SetUserPasswordTest,
    ::testing::Values(
        PasswordCase { "OwnWithTheRightCurrent", kAlice, kAlice, kAlicePassword, QStringLiteral("New-Pass-2"), {} },
        PasswordCase { "OwnWithAWrongCurrent", kAlice, kAlice, QStringLiteral("wrong"), QStringLiteral("New-Pass-2"),
            QStringLiteral("Provided current password and real current password do not match.") },
        PasswordCase { "AdministratorWithoutTheCurrent", kAdmin, kAlice, {}, QStringLiteral("New-Pass-2"), {} },
        PasswordCase { "ANewPasswordAgainstTheRule", kAlice, kAlice, kAlicePassword, QStringLiteral("a b"),
            QStringLiteral("rule") },
        PasswordCase { "AMissingTarget", kAdmin, kMissing, {}, QStringLiteral("New-Pass-2"),
            QStringLiteral("User not found by userId=42.") }),
    [](const ::testing::TestParamInfo<PasswordCase>& param) { return std::string(param.param.name); });

TEST_F(UserAccountHandlersTest, AChangedPasswordEndsTheOwnersSessions)
{
    Client& aliceClient = clientOf(kAlice);
    expectError(answer<SetUserPasswordResponse>(
                    SetUserPasswordRequest(kRequestId, kAlice, {}, QStringLiteral("New-Pass-2")), kAdmin)
                    .error(),
        {});
    // The session may end some time after the answer has arrived, so the test runs on until the
    // connection is gone. The administrator sent the request, so the client that loses its
    // connection is the owner's, not the requester's.
    EXPECT_TRUE(runUntil([&] { return aliceClient.connection.isNull(); }));
}

struct ProfileCase {
    const char* name;
    QStringList sentEmailAddresses;
    QStringList storedEmailAddresses;
};

class SetUserProfileFieldsTest : public UserAccountHandlersTest, public ::testing::WithParamInterface<ProfileCase> { };

TEST_P(SetUserProfileFieldsTest, TakesTheProfileWithOneAddressAndKeepsPermissionsAndFlags)
{
    // The request grants every permission and drops the forced password change, and neither may
    // take effect: a user must not be able to raise their own rights through their profile.
    const UserProperties sent
        = profile(QStringLiteral("Alicia"), GetParam().sentEmailAddresses, GlobalPermissions::allGranted(), false);
    const qint64 before = nowUtcMillis();
    expectError(
        answer<SetUserProfileFieldsResponse>(SetUserProfileFieldsRequest(kRequestId, kAlice, sent), kAlice).error(),
        {});
    // The local variable hides the member function of the same name, hence the call through this.
    const UserProperties stored = this->stored(kAlice).properties();
    EXPECT_EQ(stored.firstName(), QStringLiteral("Alicia"));
    EXPECT_EQ(stored.dateOfBirth(), QDate(1990, 1, 2));
    // Only the first address is kept: 1@x, 2@x and 3@x become 1@x. With no address sent, the
    // stored list is not empty but holds one empty string.
    EXPECT_EQ(stored.emailAddresses(), GetParam().storedEmailAddresses);
    EXPECT_EQ(stored.personalGlobalPermissions(), GlobalPermissions());
    EXPECT_TRUE(stored.isUserForcedToChangeItsPassword());
    expectStamped(kAlice, before, nowUtcMillis());
}

INSTANTIATE_TEST_SUITE_P(Cases, SetUserProfileFieldsTest,
    ::testing::Values(
        ProfileCase { "ThreeAddresses", { QStringLiteral("1@x"), QStringLiteral("2@x"), QStringLiteral("3@x") },
            { QStringLiteral("1@x") } },
        ProfileCase { "NoAddress", {}, { QString() } }),
    [](const ::testing::TestParamInfo<ProfileCase>& param) { return std::string(param.param.name); });

TEST_F(UserAccountHandlersTest, TheProfileOfAMissingUserIsAnsweredWithoutErrorAndChangesNothing)
{
    // Joins the printed form of all accounts, so a write to any of them shows, not just one to the
    // requested id. The comparison relies on allUsers giving the same order both times.
    const auto everyone = [this] {
        std::string all;
        for (const User& user : users()->allUsers()) {
            all += printed(user);
        }
        return all;
    };
    const std::string before = everyone();
    // The gate refuses it first; past the gate the handler only logs.
    const auto answer
        = sendPastTheGate(SetUserProfileFieldsRequest(kRequestId, kMissing, profile(QStringLiteral("x"), {})), kAdmin);
    ASSERT_NE(answer, nullptr);
    // The cast is not checked at run time, so the type named here must be the response that
    // belongs to the request sent. The null check before it has to stay ahead of it.
    expectError(static_cast<const SetUserProfileFieldsResponse&>(*answer).error(), {});
    EXPECT_EQ(everyone(), before);
}

TEST_F(UserAccountHandlersTest, ARoleChangeIsStampedAndTheAccountsRelationsHearOfIt)
{
    Client& adminClient = clientOf(kAdmin);
    const qint64 before = nowUtcMillis();
    expectError(answer<SetUserAdminRoleResponse>(SetUserAdminRoleRequest(kRequestId, kBob, true), kAdmin).error(), {});
    EXPECT_TRUE(stored(kBob).isAdmin());
    expectStamped(kBob, before, nowUtcMillis());
    passDataSyncDelay();
    EXPECT_EQ(Inbox::takeReceived<DataSyncRequiredEvent>(adminClient).size(), 1);
}

// The gate refuses a value the account has already; should the handler meet one, it writes anew.
TEST_F(UserAccountHandlersTest, RoleAndStatusAreRewrittenAlsoWhenUnchanged)
{
    const qint64 before = nowUtcMillis();
    // Bob is an ordinary user already, so the value stays the same. Only the stamp, moving on from
    // 1000, proves that the account was written.
    const auto role = sendPastTheGate(SetUserAdminRoleRequest(kRequestId, kBob, false), kAdmin);
    ASSERT_NE(role, nullptr);
    expectError(static_cast<const SetUserAdminRoleResponse&>(*role).error(), {});
    expectStamped(kBob, before, nowUtcMillis());
    const auto status = sendPastTheGate(SetUserStatusRequest(kRequestId, kAlice, UserStatus::Active), kAdmin);
    ASSERT_NE(status, nullptr);
    expectError(static_cast<const SetUserStatusResponse&>(*status).error(), {});
    EXPECT_EQ(stored(kAlice).status(), UserStatus::Active);
    // The lower bound was taken before the role request. It is earlier than needed here but still
    // far above 1000, so it tells a rewritten account from an untouched one.
    expectStamped(kAlice, before, nowUtcMillis());
    // A real change through the gate.
    expectError(
        answer<SetUserStatusResponse>(SetUserStatusRequest(kRequestId, kBob, UserStatus::Suspended), kAdmin).error(),
        {});
    EXPECT_EQ(stored(kBob).status(), UserStatus::Suspended);
}

TEST_F(UserAccountHandlersTest, RoleAndStatusOfAMissingUserAreRefusedPastTheGate)
{
    // Through the gate the text carries the prefix "Permission denied: ". The status request below
    // goes past the gate and gets the handler's own text without it.
    expectError(answer<SetUserAdminRoleResponse>(SetUserAdminRoleRequest(kRequestId, kMissing, true), kAdmin).error(),
        QStringLiteral("Permission denied: User not found by userId=42."));
    const auto answer = sendPastTheGate(SetUserStatusRequest(kRequestId, kMissing, UserStatus::Suspended), kAdmin);
    ASSERT_NE(answer, nullptr);
    expectError(
        static_cast<const SetUserStatusResponse&>(*answer).error(), QStringLiteral("User not found by userId=42."));
}

// Twelve users whose names hold "match" at different places; Bob's personal permissions keep
// him from seeing the others' details.
class UserSearchTest : public UserAccountHandlersTest {
protected:
    void SetUp() override
    {
        UserAccountHandlersTest::SetUp();
        // Replaces the properties alone; withProperties keeps Bob's id, name and times. All
        // permissions are denied so that what he sees of others cannot come from a right of his
        // own.
        users()->updateUser(stored(kBob).withProperties(
            profile(QStringLiteral("Bob"), { QStringLiteral("b@x") }, GlobalPermissions::allDenied())));
        for (int i = 0; i < 10; ++i) {
            // The match lies at position 9 - i: user 19 has it first.
            users()->createUser(User(10 + i,
                QString(9 - i, QLatin1Char('z')) + QStringLiteral("match") + QString::number(i), QStringLiteral("hash"),
                UserStatus::Active, false, profile(QStringLiteral("First"), { QStringLiteral("m@x") }), 1000, 1000));
        }
        endTurn();
    }

    // Keeps the order of the list, so comparing the result also checks how the search sorted its
    // matches.
    static QList<qint64> idsOf(const QList<User>& users)
    {
        QList<qint64> ids;
        for (const User& user : users) {
            ids.append(user.userId());
        }
        return ids;
    }
};

TEST_F(UserSearchTest, ABlankPhraseFindsNobody)
{
    // Without its outer spaces either phrase is empty, and an empty text is contained in every
    // name. Unless blank phrases are handled separately, the search would match everybody.
    for (const QString& phrase : { QString(), QStringLiteral("   ") }) {
        EXPECT_TRUE(answer<SearchUserResponse>(search(phrase), kAdmin).foundUsers().isEmpty());
    }
}

TEST_F(UserSearchTest, FindsTheFiveEarliestMatchesWithoutPasswordHashes)
{
    const QList<User> found = answer<SearchUserResponse>(search(QStringLiteral(" MATCH ")), kAdmin).foundUsers();
    // Spaces around the phrase and its case are ignored. The matches start at position 0 for user
    // 19, 1 for 18, 2 for 17, 3 for 16 and 4 for 15; users 14 down to 10 match later and fall
    // outside the five.
    EXPECT_EQ(idsOf(found), (QList<qint64> { 19, 18, 17, 16, 15 }));
    for (const User& user : found) {
        EXPECT_TRUE(user.passwordHash().isEmpty());
        // An administrator sees the details.
        EXPECT_EQ(user.properties().firstName(), QStringLiteral("First"));
    }
}

TEST_F(UserSearchTest, WithoutTheRightOnlyTheRequestersOwnDetailsAreShown)
{
    const auto answer
        = sendPastTheGate(UsersByUserIdsRequest(kRequestId, FlatSet<qint64>({ kBob, 19, kMissing })), kBob);
    ASSERT_NE(answer, nullptr);
    const UserSet found = static_cast<const UsersByUserIdsResponse&>(*answer).users();
    // The missing id is left out without an error, so a caller has to compare the ids it asked for
    // with those it got.
    EXPECT_EQ(found.userIds(), (QList<qint64> { kBob, 19 }));
    EXPECT_EQ(found.value(kBob).properties().firstName(), QStringLiteral("Bob"));
    // The account is still returned with its id and user name; it is the profile that comes back
    // empty. Callers must not take an empty first name to mean that none is stored.
    EXPECT_TRUE(found.value(19).properties().firstName().isEmpty());
    EXPECT_TRUE(found.value(19).properties().emailAddresses().isEmpty());
    EXPECT_EQ(found.value(19).userName(), QStringLiteral("match9"));
    // The hash is withheld even from the account's owner.
    EXPECT_TRUE(found.value(kBob).passwordHash().isEmpty());

    const auto searched = sendPastTheGate(search(QStringLiteral("match9")), kBob);
    ASSERT_NE(searched, nullptr);
    const QList<User> users = static_cast<const SearchUserResponse&>(*searched).foundUsers();
    // Stops the test here if nothing was found, since first() must not be called on an empty list.
    ASSERT_EQ(users.size(), 1);
    EXPECT_TRUE(users.first().properties().firstName().isEmpty());
}

// A user stored larger than any answer carries (before profile texts were bounded) is left out
// of the search and of users by id; the others are answered.
TEST_F(UserSearchTest, AUserNoAnswerCarriesIsLeftOut)
{
    // Written straight to the engine, so no request has to carry the eight million characters of
    // the first name. The name still matches at position 2, which keeps user 17 among the five
    // earliest.
    users()->updateUser(
        stored(17).withProperties(profile(QString(8 * 1024 * 1024, QLatin1Char('f')), { QStringLiteral("m@x") })));
    endTurn();
    // Four users come back, not five. User 14, next with a match at position 5, does not move up,
    // so the five are chosen first and the oversized one is dropped from them afterwards.
    EXPECT_EQ(idsOf(answer<SearchUserResponse>(search(QStringLiteral(" MATCH ")), kAdmin).foundUsers()),
        (QList<qint64> { 19, 18, 16, 15 }));
    const auto byIds = sendPastTheGate(UsersByUserIdsRequest(kRequestId, FlatSet<qint64>({ 17, 18, 19 })), kAdmin);
    ASSERT_NE(byIds, nullptr);
    // One account that does not fit must not cost the caller the others: 17 is missing, while 18
    // and 19 arrive as usual.
    EXPECT_EQ(static_cast<const UsersByUserIdsResponse&>(*byIds).users().userIds(), (QList<qint64> { 18, 19 }));
}

} // namespace user_account_handlers_test
