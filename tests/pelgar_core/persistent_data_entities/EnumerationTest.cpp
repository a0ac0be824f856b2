/*
 * Holds the test bodies for enumeration classes and runs them for six of them; other test files
 * add their own classes by instantiating the same suite. A case supplies the expected numbers,
 * names, fallback and log texts, and the bodies reach the class only through the functions stored
 * in that case. The plain tests after them cover what single classes add, such as status
 * transitions, mobile clients and permission overriding.
 */
#include "ClientType.h"
#include "PermissionState.h"
#include "PresenceStatus.h"
#include "RoomType.h"
#include "UserPropertyKey.h"
#include "UserStatus.h"

#include "EnumerationTestCase.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Compares numbers and names in the order values() gives them, so the lists in a case must follow
// that order. Each defined number must also survive fromInt unchanged and without a log line.
TEST_P(EnumerationTest, ValuesAndNamesAreTheListedOnes)
{
    const EnumerationCase& c = GetParam();
    LogCapture log;
    EXPECT_EQ(c.numbers(), c.expectedNumbers);
    EXPECT_EQ(c.names(), c.expectedNames);
    for (const int number : c.expectedNumbers) {
        EXPECT_EQ(c.fromInt(number), number);
    }
    EXPECT_EQ(log.count(), 0) << log.texts().join(QLatin1Char('\n')).toStdString();
}

// For UserStatus, 3 is undefined: fromInt gives Suspended and logs "Unexpected intValue: 3". The
// capture is opened inside the loop so that one line per number is checked, not a total.
TEST_P(EnumerationTest, UndefinedNumberLogsOnceAndFallsBack)
{
    const EnumerationCase& c = GetParam();
    for (const int number : c.undefinedNumbers) {
        LogCapture log;
        EXPECT_EQ(c.fromInt(number), c.fallback) << number;
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { c.fromIntText + QLatin1Char(' ') + QString::number(number) });
    }
}

TEST_P(EnumerationTest, NameOfUndefinedValueLogsAndGivesTheNumber)
{
    const EnumerationCase& c = GetParam();
    // Only the last undefined number is tried here, so its place in the list matters.
    // UserPropertyKey ends with 300, which would print as 44 if the value were cut to eight bits,
    // and PresenceStatus ends with 4, a gap inside its range.
    const int number = c.undefinedNumbers.last();
    LogCapture log;
    EXPECT_EQ(c.nameOfRaw(number), QString::number(number));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { c.nameText + QLatin1Char(' ') + QString::number(number) });
}

// UserStatus and PermissionState fall back to Suspended and Inherited; the other four fall back to
// their number 0. PresenceStatus is the one case that passes its own text for an undefined name,
// since its message differs from the default in makeEnumerationCase.
INSTANTIATE_TEST_SUITE_P(All, EnumerationTest,
    testing::Values(
        makeEnumerationCase<UserStatus>("UserStatus", { 0, 1, 2 }, { "Active", "Suspended", "DeletionInProgress" },
            { -1, 3 }, UserStatus::Suspended, "Unexpected intValue:"),
        makeEnumerationCase<PermissionState>("PermissionState", { 0, 1, 2 }, { "Denied", "Granted", "Inherited" },
            { -1, 7 }, PermissionState::Inherited, "Unexpected intValue:"),
        makeEnumerationCase<RoomType>(
            "RoomType", { 0, 1 }, { "Private", "Public" }, { -1, 2 }, RoomType::Private, "Unexpected value:"),
        makeEnumerationCase<ClientType>("ClientType", { 0, 1, 2, 3, 4, 5, 6 },
            { "Unknown", "Windows", "MacOS", "LinuxDesktop", "Android", "iOS", "Web" }, { -1, 7 }, ClientType::Unknown,
            "Unexpected intValue:"),
        makeEnumerationCase<PresenceStatus>("PresenceStatus", { 0, 1, 2, 3, 5, 6, 7 },
            { "Undefined", "Offline", "Available", "Away", "BusyWorking", "Sleeping", "BusyMeeting" }, { -1, 8, 4 },
            PresenceStatus::Undefined, "Unexpected intValue:", "Unhandled case:"),
        makeEnumerationCase<UserPropertyKey>("UserPropertyKey",
            { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17 },
            { "Undefined", "Title", "FirstName", "MiddleName", "LastName", "Nickname", "DateOfBirth", "JobTitle",
                "JobDepartment", "JobDescription", "PhoneNumbers", "EmailAddresses", "SocialProfileUrls",
                "PostalAddresses", "PersonalGlobalPermissions", "IsUserForcedToChangeItsPassword",
                "IsUserFromDirectoryServer", "UserAvatar" },
            { -1, 18, 300 }, UserPropertyKey::Undefined, "Unexpected intValue:")),
    enumerationCaseName);

TEST(EnumerationTest, ValuesCompareByNumberAndTakeTheirWidth)
{
    EXPECT_EQ(UserStatus::fromInt(0), UserStatus::Active);
    EXPECT_NE(UserStatus(UserStatus::Active), UserStatus(UserStatus::Suspended));
    EXPECT_TRUE(PermissionState(PermissionState::Denied) < PermissionState(PermissionState::Granted));
    // Pins the width of the wrapper classes: a further member or a wider underlying type would
    // fail here.
    EXPECT_EQ(sizeof(UserStatus), 1u);
    EXPECT_EQ(sizeof(UserPropertyKey), 2u);
    // Equal addresses mean that values() hands out a reference to one shared list instead of
    // building a new one for each call.
    EXPECT_EQ(&UserStatus::values(), &UserStatus::values());
}

TEST(UserStatusTest, TransitionTable)
{
    // The order must match the rows and columns of the table below, as both are reached through
    // the same index.
    const QList<UserStatus::Value> all { UserStatus::Active, UserStatus::Suspended, UserStatus::DeletionInProgress };
    // Rows: from; columns: to.
    const bool allowed[3][3] = {
        { false, true, true },
        { true, false, true },
        { false, true, false },
    };
    LogCapture log;
    for (int from = 0; from < 3; ++from) {
        for (int to = 0; to < 3; ++to) {
            EXPECT_EQ(UserStatus(all[from]).isTransitionAllowed(all[to]), allowed[from][to]) << from << "->" << to;
        }
    }
    EXPECT_EQ(log.count(), 0);
    // 5 is no defined status: the answer is false and, unlike an ordinary refusal, it is logged.
    EXPECT_FALSE(UserStatus(UserStatus::Suspended).isTransitionAllowed(UserStatus::Value(5)));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Unexpected newValue: 5" });
}

TEST(ClientTypeTest, OnlyAndroidAndIosAreMobile)
{
    // Walks values() rather than a fixed list, so a newly added client type is checked as
    // non-mobile until this condition names it.
    for (const ClientType& type : ClientType::values()) {
        EXPECT_EQ(type.isMobile(), type == ClientType::Android || type == ClientType::iOS) << type.name().toStdString();
    }
    LogCapture log;
    // 42 is undefined and becomes Unknown, which is not mobile.
    EXPECT_FALSE(ClientType::fromInt(42).isMobile());
}

TEST(PermissionStateTest, InheritedKeepsTheStateBelow)
{
    const PermissionState denied = PermissionState::Denied;
    const PermissionState granted = PermissionState::Granted;
    const PermissionState inherited = PermissionState::Inherited;
    // The receiver is the lower level and the argument the one above it. Granted or Denied from
    // above wins, and Inherited from above lets the lower state through.
    EXPECT_EQ(denied.overriddenBy(granted), granted);
    EXPECT_EQ(granted.overriddenBy(denied), denied);
    EXPECT_EQ(denied.overriddenBy(inherited), denied);
    // With Inherited on both levels nothing is decided, so the result can still be Inherited and
    // callers must handle it.
    EXPECT_EQ(inherited.overriddenBy(inherited), inherited);
}

} // namespace
