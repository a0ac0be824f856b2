// Periodic synchronisation of accounts with a slapd started by the test.
#include "ServerTestFixture.h"

#include "DirectoryServerSession.h"
#include "DirectoryServerSynchronizer.h"
#include "DirectoryServerUserSynchronizerUtil.h"
#include "DirectoryTestOptions.h"
#include "EngineEvent.h"
#include "EventLoopWait.h"
#include "LdapClient.h"
#include "LogCapture.h"
#include "SlapdServer.h"
#include "UserPicture.h"
#include "UserPictureEngine.h"
#include "UserSet.h"
#include "UserValueBounds.h"

#include <vector>

namespace directory_sync_test {

// Builds image bytes that depend on size and seed: byte i is seed + i * 13, cut to eight bits.
// With seed 1 the bytes start 1, 14, 27; at i = 20 the sum 261 wraps to 5. A truncated, shifted or
// stale picture therefore fails the comparison, which a constant fill would not ensure.
QByteArray picture(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(seed + i * 13);
    }
    return bytes;
}

// The two telephoneNumber lines must come back as a list of two in this order, and the description
// is the source of the date of birth 1980-01-31. The closing newline lets a test append further
// attribute lines, such as a jpegPhoto.
const QString kAliceLines = QStringLiteral(
    "givenName: Alice\ntelephoneNumber: +1 555 0100\ntelephoneNumber: +1 555 0101\nmail: alice@pelgar.test\n"
    "description: 19800131000000Z\n");

// Tests built on this fixture store accounts and options in the engine first and then start the
// server, whose first run comes without moving the clock. Later runs are brought about by
// advancing the frozen clock, and their end is recognised by a log line.
class DirectorySynchronizationTest : public server_test::ServerTest {
protected:
    void SetUp() override
    {
        // This check comes before the base SetUp, so a machine without slapd creates no engine or
        // server for a test that is skipped anyway. GoogleTest still calls TearDown after such a
        // skip.
        if (!SlapdServer::isAvailable()) {
            GTEST_SKIP() << "slapd is not installed";
        }
        ServerTest::SetUp();
    }

    void startDirectory(const SlapdServer::Options& options, const QString& seed)
    {
        // Assigning a new instance destroys the previous directory server, so a test can call this
        // once per case. Options derived from *m_directory have to be built again afterwards.
        m_directory = std::make_unique<SlapdServer>(options);
        // ASSERT_TRUE returns from this helper only, which is also why the helper has to return
        // void.
        ASSERT_TRUE(m_directory->start(seed)) << m_directory->errorText().toStdString();
    }

    void storeOptions(const DirectoryServerOptions& options)
    {
        m_engine->serverPropertyEngine()->setDirectoryServerOptions(options);
        endTurn();
    }

    // isFromDirectory decides how a run treats the account when the directory has no such user: a
    // directory account is suspended. The password hash is stored as given, so a test can later
    // check that a run left it alone.
    void addAccount(qint64 userId, const QString& userName, bool isFromDirectory, const QString& passwordHash)
    {
        const UserProperties properties(QString(), QString(), QString(), QString(), QString(), QDate(), QString(),
            QString(), QString(), {}, { QString() }, {}, {}, GlobalPermissions(), false, isFromDirectory);
        m_engine->userEngine()->createUser(
            User(userId, userName, passwordHash, UserStatus::Active, false, properties, 1000, 1000));
    }

    User user(const QString& userName) { return m_engine->userEngine()->userByUserName(userName); }

    // Runs the event loop until the synchroniser's run has ended with this log line.
    bool waitForRun(LogCapture& log, const QString& lastLine)
    {
        // The comma expression calls endTurn only once the line has appeared, and then yields
        // true; a timeout gives false without it. The line must be the last one a run logs, or the
        // checks read a half-finished run. A line still in the log from an earlier run matches at
        // once, so clear the log or wait for a name not logged before.
        return runUntil([&] { return log.contains(lastLine); }, kGenerousWaitMs) && (endTurn(), true);
    }

    std::unique_ptr<SlapdServer> m_directory;
};

TEST_F(DirectorySynchronizationTest, CreatesUpdatesAndSuspendsDirectoryAccounts)
{
    startDirectory({},
        SlapdServer::personLdif(
            "alice", "alice-pw", kAliceLines + SlapdServer::binaryLine("jpegPhoto", picture(70000, 1)))
            + SlapdServer::personLdif("Bob", "bob-pw", "givenName: Bob")
            + SlapdServer::personLdif("dana", "x", "givenName: First")
            // A second entry whose name differs from dana's only in letter case.
            + QStringLiteral("dn: cn=dana-upper,%1\nobjectClass: inetOrgPerson\ncn: dana-upper\nsn: x\nuid: DANA\n"
                             "givenName: Second\n\n")
                  .arg(SlapdServer::peopleDn())
            + SlapdServer::personLdif("carol", "carol-pw", "givenName: Carol")
            + SlapdServer::personLdif("bad name", "x"));
    // Three accounts exist before the first run: carol is local and shares a directory user's
    // name, gone is a directory account without an entry, and "bad name" is a directory account
    // whose entry has a name the synchroniser refuses.
    addAccount(10, QStringLiteral("carol"), false, QStringLiteral("carol-local-hash"));
    addAccount(11, QStringLiteral("gone"), true, QStringLiteral("h"));
    addAccount(12, QStringLiteral("bad name"), true, QStringLiteral("h"));
    storeOptions(testDirectoryOptions(*m_directory, true));

    LogCapture log;
    startServer();
    // Suspensions come after the creations and updates of a run, so this line means that the
    // accounts checked below have been handled.
    ASSERT_TRUE(waitForRun(log, "Suspending User due to not being in Directory Server, userName: gone"));

    const User alice = user("alice");
    ASSERT_FALSE(alice.isNull());
    EXPECT_EQ(alice.status(), UserStatus::Active);
    EXPECT_TRUE(alice.properties().isUserFromDirectoryServer());
    EXPECT_EQ(alice.properties().firstName(), "Alice");
    EXPECT_EQ(alice.properties().lastName(), "alice");
    EXPECT_EQ(alice.properties().phoneNumbers(), QStringList({ "+1 555 0100", "+1 555 0101" }));
    EXPECT_EQ(alice.properties().emailAddresses(), QStringList("alice@pelgar.test"));
    EXPECT_EQ(alice.properties().dateOfBirth(), QDate(1980, 1, 31));
    // A password nobody knows.
    EXPECT_EQ(alice.passwordHash().size(), 40);
    EXPECT_EQ(m_engine->userPictureEngine()->userPictureByUserId(alice.userId()).imageData(), picture(70000, 1));

    const User bob = user("bob");
    ASSERT_FALSE(bob.isNull()) << "names are lower-cased";
    // Without a mail attribute the list holds one empty address.
    EXPECT_EQ(bob.properties().emailAddresses(), QStringList(QString()));
    EXPECT_TRUE(bob.properties().phoneNumbers().isEmpty());
    EXPECT_FALSE(bob.properties().dateOfBirth().isValid());

    // The uids dana and DANA both become dana in lower case. The entry met first supplies the
    // values, and the second is only logged as a duplicate.
    EXPECT_EQ(user("dana").properties().firstName(), "First");
    EXPECT_TRUE(log.contains("duplicate userName : dana"));
    EXPECT_TRUE(log.contains(
        "Can't synchronize User from Directory Server due to unsupported Pelgar user name (validation failure), "
        "userName: bad name"));
    // A refused name changes nothing, not even the suspension of an account of that name.
    EXPECT_EQ(user("bad name").status(), UserStatus::Active);

    // A local account of a directory user's name is updated in place and stays local, with its password.
    const User carol = user("carol");
    EXPECT_EQ(carol.properties().firstName(), "Carol");
    EXPECT_FALSE(carol.properties().isUserFromDirectoryServer());
    EXPECT_EQ(carol.passwordHash(), "carol-local-hash");

    const User gone = user("gone");
    EXPECT_EQ(gone.status(), UserStatus::Suspended);
    // Suspension also clears the directory flag. The account counts as local from then on, which
    // is why the second run below does not suspend it again.
    EXPECT_FALSE(gone.properties().isUserFromDirectoryServer());

    // The next run follows the directory: alice's picture and name change, Bob leaves.
    ASSERT_TRUE(m_directory->modify(
        QStringLiteral("dn: uid=alice,%1\nchangetype: modify\nreplace: givenName\ngivenName: Alicia\n-\nreplace: "
                       "jpegPhoto\n")
            .arg(SlapdServer::peopleDn())
        + SlapdServer::binaryLine("jpegPhoto", picture(100, 7))
        + QStringLiteral("\ndn: uid=Bob,%1\nchangetype: delete\n").arg(SlapdServer::peopleDn())));
    // The first run logged the suspension of gone. Without clearing, the last check of this test
    // would find that old line and fail.
    log.clear();
    // The frozen clock makes the next run due without a real minute passing.
    tcp_test::FrozenGreenClock::advance(60000);
    ASSERT_TRUE(waitForRun(log, "Suspending User due to not being in Directory Server, userName: bob"));
    EXPECT_EQ(user("alice").properties().firstName(), "Alicia");
    // The unknown password is set at creation only; an update keeps the stored hash. The User held
    // in alice was read before this run and serves as the reference.
    EXPECT_EQ(user("alice").passwordHash(), alice.passwordHash());
    EXPECT_EQ(m_engine->userPictureEngine()->userPictureByUserId(alice.userId()).imageData(), picture(100, 7));
    EXPECT_EQ(user("bob").status(), UserStatus::Suspended);
    EXPECT_FALSE(log.contains("userName: gone")) << "a suspended account is not suspended again";
}

// A user missing from a partial result looks just like one who has left. The run must therefore
// apply nothing unless the bind and the whole search succeeded, or one failed search would suspend
// accounts in bulk.
TEST_F(DirectorySynchronizationTest, AnIncompleteSearchSuspendsNobody)
{
    const struct {
        const char* name;
        int sizeLimit;
        QString baseDn;
        QString adminPassword;
        // This is the line about the failing step itself, while the reason below is the tail of
        // the synchroniser's one warning about the whole run.
        const char* logged;
        const char* reason;
    } cases[] = {
        // A limit that stops even a paged search.
        { "size limit below the user count", 2, SlapdServer::peopleDn(), SlapdServer::readerPassword(),
            "Directory Server search failure m_code=SizeLimitExceeded (4)",
            "the search ended with SizeLimitExceeded (4)" },
        { "base that does not exist", -1, "ou=nowhere," + SlapdServer::baseDn(), SlapdServer::readerPassword(),
            "Directory Server search failure m_code=NoSuchObject (32)", "the search ended with NoSuchObject (32)" },
        { "administrator refused", -1, SlapdServer::peopleDn(), "wrong",
            "Directory Server binding failure, DN: cn=reader,dc=pelgar,dc=test",
            "the directory server refused the administrator's bind" },
    };
    // u1 is in the directory and elsewhere is not, so a run that trusted an incomplete answer
    // would suspend at least elsewhere. Both are created once, before the loop, because no case
    // may change them.
    addAccount(20, QStringLiteral("u1"), true, QStringLiteral("h"));
    addAccount(21, QStringLiteral("elsewhere"), true, QStringLiteral("h"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three people against a limit of 2 make the first case fail; the other cases pass -1 and
        // fail for their own reason.
        startDirectory({ c.sizeLimit, false, {} },
            SlapdServer::personLdif("u1", "p") + SlapdServer::personLdif("u2", "p")
                + SlapdServer::personLdif("u3", "p"));
        storeOptions(testDirectoryOptions(*m_directory, true, 60000, c.adminPassword, c.baseDn));
        // A new capture for each case keeps the warning count below at one per run.
        LogCapture log;
        startServer();
        const QString warning
            = QStringLiteral("Directory Server synchronization failed, no User was created, updated or suspended: ")
            + c.reason;
        ASSERT_TRUE(waitForRun(log, warning)) << log.texts().join('\n').toStdString();
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(log.texts(QtWarningMsg).filter("Directory Server synchronization failed").size(), 1);
        EXPECT_EQ(user("u1").status(), UserStatus::Active);
        EXPECT_EQ(user("elsewhere").status(), UserStatus::Active);
        EXPECT_TRUE(user("elsewhere").properties().isUserFromDirectoryServer());
        // Stopping here lets the next case start the server afresh, with a first run against its
        // own directory.
        stopServer();
    }
}

// Common directory servers answer a search without paging with at most 1,000 entries.
TEST_F(DirectorySynchronizationTest, AllAccountsOfADirectoryThatLimitsSearchesButNotPagedOnes)
{
    constexpr int kPeople = 1500;
    QString seed;
    for (int i = 0; i < kPeople; ++i) {
        seed += SlapdServer::personLdif(QStringLiteral("p%1").arg(i), QString());
    }
    // A plain search ends at 1000 entries and a single page holds at most 1000, but the sum over
    // all pages is unlimited. The 1500 people thus need at least two pages, and a client that does
    // not page gets an incomplete result.
    startDirectory({ -1, false, "size.soft=1000 size.hard=1000 size.pr=1000 size.prtotal=unlimited" }, seed);
    addAccount(20, QStringLiteral("gone"), true, QStringLiteral("h"));
    storeOptions(testDirectoryOptions(*m_directory, true));
    LogCapture log;
    startServer();
    // An account is suspended only after a complete search, so this line already shows that the
    // paging went through to the end.
    ASSERT_TRUE(waitForRun(log, "Suspending User due to not being in Directory Server, userName: gone"));
    for (int i = 0; i < kPeople; ++i) {
        const User account = user(QStringLiteral("p%1").arg(i));
        ASSERT_EQ(account.status(), UserStatus::Active) << i;
    }
    EXPECT_FALSE(log.contains("Directory Server synchronization failed"));
}

// Only a picture stored, replaced or removed is announced; a run that changes no picture
// announces none, however many users have none.
TEST_F(DirectorySynchronizationTest, AnnouncesOnlyPicturesThatChanged)
{
    startDirectory({},
        SlapdServer::personLdif("alice", "p", SlapdServer::binaryLine("jpegPhoto", picture(300, 1)))
            + SlapdServer::personLdif("bob", "p") + SlapdServer::personLdif("carol", "p"));
    storeOptions(testDirectoryOptions(*m_directory, true));
    // Not QList: comparing two empty ones passes a null pointer to memcmp, which UBSan reports.
    std::vector<int> pictureEvents;
    // Engine events of other types are ignored, since creating the users raises events as well.
    // The vector keeps the order and the number of the picture events.
    QObject::connect(m_engine.get(), &Engine::engineEvent, [&](const EngineEvent& event) {
        const int type = event.type().value();
        if (type == EngineEventType::UserPictureChanged || type == EngineEventType::UserPictureDeleted) {
            pictureEvents.push_back(type);
        }
    });
    LogCapture log;
    startServer();
    // Users are handled in the order of their names, so carol's line comes after alice's picture
    // has been stored.
    ASSERT_TRUE(waitForRun(log, "Creating User from Directory Server, userName: carol"));
    EXPECT_EQ(pictureEvents, std::vector<int>({ EngineEventType::UserPictureChanged }));

    // Each further run ends with a new user, whose name comes last.
    const struct {
        const char* name;
        // An empty change leaves the existing entries alone; the run then differs from the one
        // before only by its new user.
        QString change;
        const char* lastUser;
        std::vector<int> events;
    } runs[] = {
        { "nothing changed", QString(), "x1", {} },
        { "alice's picture removed",
            QStringLiteral("dn: uid=alice,%1\nchangetype: modify\ndelete: jpegPhoto\n").arg(SlapdServer::peopleDn()),
            "x2", { EngineEventType::UserPictureDeleted } },
        { "nothing changed after the removal", QString(), "x3", {} },
    };
    for (const auto& run : runs) {
        if (!run.change.isEmpty()) {
            ASSERT_TRUE(m_directory->modify(run.change)) << run.name;
        }
        // The log is not cleared between these runs, so each needs a name not logged before. x1,
        // x2 and x3 also sort after alice, bob and carol, which puts their lines at the end of the
        // run.
        ASSERT_TRUE(m_directory->add(SlapdServer::personLdif(run.lastUser, "p"))) << run.name;
        // Clearing before the clock moves leaves just this run's events for the comparison.
        pictureEvents.clear();
        tcp_test::FrozenGreenClock::advance(60000);
        ASSERT_TRUE(waitForRun(log, QStringLiteral("Creating User from Directory Server, userName: ") + run.lastUser))
            << run.name;
        EXPECT_EQ(pictureEvents, run.events) << run.name;
    }
}

// Each bound is tested from both sides: a value exactly at the limit is applied, and one unit more
// is left out. A value left out must not keep the user's other attributes from being applied.
TEST_F(DirectorySynchronizationTest, ValuesPastTheirBoundsAreLeftOutAndTheRestApplied)
{
    using namespace user_value_bounds;
    QString phones;
    QStringList phoneNumbers;
    // One number more than the list may hold; entry 7 reads "+1 555 0007". The numbers differ, so
    // the check below can tell that the surplus one at the end was dropped and the order kept.
    for (int i = 0; i < kMaxListEntries + 1; ++i) {
        phoneNumbers.append(QStringLiteral("+1 555 %1").arg(i, 4, 10, QLatin1Char('0')));
        phones += QStringLiteral("telephoneNumber: ") + phoneNumbers.last() + QLatin1Char('\n');
    }
    const QString longTitle(kMaxShortTextLength + 1, QLatin1Char('t'));
    const QString fitting(kMaxShortTextLength, QLatin1Char('f'));
    startDirectory({},
        SlapdServer::personLdif("long", "p",
            "title: " + longTitle + "\ngivenName: " + fitting + "\n" + phones
                + SlapdServer::binaryLine("jpegPhoto", picture(kMaxUserPictureBytes + 1, 2)))
            + SlapdServer::personLdif("fits", "p",
                "title: Engineer\n" + SlapdServer::binaryLine("jpegPhoto", picture(kMaxUserPictureBytes, 3)))
            + SlapdServer::personLdif("a-kept", "p", "title: " + longTitle)
            + SlapdServer::personLdif("a-stale", "p", "title: " + longTitle));
    // Accounts of these two exist: a fitting title stays, one stored past the bound goes.
    for (const auto& [userName, title] : { std::pair(QStringLiteral("a-kept"), QStringLiteral("Manager")),
             std::pair(QStringLiteral("a-stale"), longTitle) }) {
        const UserProperties properties(title, QString(), QString(), QString(), QString(), QDate(), QString(),
            QString(), QString(), {}, { QString() }, {}, {}, GlobalPermissions(), false, true);
        m_engine->userEngine()->createUser(User(
            m_engine->userEngine()->nextUserId(), userName, "h", UserStatus::Active, false, properties, 1000, 1000));
    }
    const DirectoryServerOptions o = testDirectoryOptions(*m_directory, true);
    // The options are copied field by field to replace the mapping with one that also reads the
    // title.
    storeOptions(DirectoryServerOptions(o.isDirectoryServerEnabled(), o.hostPort(), o.isSslEnabled(), o.adminDn(),
        o.adminPassword(), o.baseDnForUserAuth(), o.attrNameForUserAuth(), true, o.userSyncIntervalInMillis(),
        testDirectoryFieldMapping({ { UserPropertyKey::Title, QStringLiteral("title") } })));
    LogCapture log;
    startServer();
    // long stands first in the seed but is awaited as the last, because a run goes by name:
    // a-kept, a-stale, fits, long.
    ASSERT_TRUE(waitForRun(log, "Creating User from Directory Server, userName: long"));

    const User tooLong = user("long");
    ASSERT_FALSE(tooLong.isNull());
    EXPECT_EQ(tooLong.properties().title(), QString());
    EXPECT_EQ(tooLong.properties().firstName(), fitting);
    EXPECT_EQ(tooLong.properties().lastName(), "long");
    EXPECT_EQ(tooLong.properties().phoneNumbers(), phoneNumbers.first(kMaxListEntries));
    EXPECT_TRUE(m_engine->userPictureEngine()->userPictureByUserId(tooLong.userId()).isNull());
    for (const char* attribute : { "title", "telephoneNumber", "jpegPhoto" }) {
        EXPECT_TRUE(log.contains(
            QStringLiteral("Leaving out a Directory Server value past its bound, userName: long, attribute: ")
            + attribute))
            << attribute;
    }
    const User fits = user("fits");
    EXPECT_EQ(fits.properties().title(), "Engineer");
    EXPECT_EQ(user("a-kept").properties().title(), "Manager");
    EXPECT_EQ(user("a-stale").properties().title(), QString());
    EXPECT_EQ(m_engine->userPictureEngine()->userPictureByUserId(fits.userId()).imageData(),
        picture(kMaxUserPictureBytes, 3));
    // Three warnings for long (title, telephoneNumber, jpegPhoto) and one title each for a-kept
    // and a-stale make five. The list with a surplus number is reported once as an attribute.
    EXPECT_EQ(log.texts(QtWarningMsg).filter("Leaving out").size(), 5);
}

TEST_F(DirectorySynchronizationTest, RunsOnlyWhileEnabledAndAtOnceWhenTheOptionsChange)
{
    startDirectory({}, SlapdServer::personLdif("u1", "p"));
    storeOptions(testDirectoryOptions(*m_directory, false));
    LogCapture log;
    startServer();
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    // Two minutes are four times the shortest interval, so an enabled synchroniser would have run
    // by now.
    tcp_test::FrozenGreenClock::advance(120000);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    EXPECT_FALSE(log.contains("Directory Server binding")) << "disabled: no session at all";
    // Switching it on runs at once, without waiting for the interval.
    m_engine->serverPropertyEngine()->setDirectoryServerOptions(testDirectoryOptions(*m_directory, true, 1000));
    // The clock has not moved since the options were stored, so this run can only come from the
    // change itself.
    ASSERT_TRUE(waitForRun(log, "Creating User from Directory Server, userName: u1"));
    // An interval below 30 s is stretched to 30 s.
    log.clear();
    ASSERT_TRUE(m_directory->add(SlapdServer::personLdif("u2", "p")));
    // 29 s is far beyond the requested 1000 ms but short of the 30 s minimum. The further 1000 ms
    // below reach it exactly.
    tcp_test::FrozenGreenClock::advance(29000);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
    // A run starts with this line, so its absence shows that no run began. The part ", DN:" keeps
    // the text from matching the success and failure lines.
    EXPECT_FALSE(log.contains("Directory Server binding, DN:"));
    tcp_test::FrozenGreenClock::advance(1000);
    ASSERT_TRUE(waitForRun(log, "Creating User from Directory Server, userName: u2"));
}

// The session is created directly, without starting the server. It takes host and port from the
// stored options, and the DN and password from its constructor arguments.
TEST_F(DirectorySynchronizationTest, SessionBindsOnceConnectedAndLogsEachState)
{
    startDirectory({}, QString());
    storeOptions(testDirectoryOptions(*m_directory, false));
    const struct {
        const char* name;
        QString password;
        quint16 port;
        int state;
        const char* logged;
    } cases[] = {
        { "right password", SlapdServer::readerPassword(), m_directory->port(), LdapClient::Bound,
            "Directory Server binding success, DN: cn=reader,dc=pelgar,dc=test" },
        { "wrong password", "nope", m_directory->port(), LdapClient::BindFailed,
            "Directory Server binding failure, DN: cn=reader,dc=pelgar,dc=test" },
        { "nobody listening", "x", 1, LdapClient::Error,
            "Directory Server communication failure, DN: cn=reader,dc=pelgar,dc=test" },
    };
    for (const auto& c : cases) {
        DirectoryServerOptions options = testDirectoryOptions(*m_directory, false);
        // Only the port varies between the cases; the wrong password is not stored here but handed
        // to the session below.
        options = DirectoryServerOptions(false, HostPort(QStringLiteral("127.0.0.1"), c.port), false, options.adminDn(),
            options.adminPassword(), options.baseDnForUserAuth(), options.attrNameForUserAuth(), false, 60000,
            options.fieldMapping());
        // Disabled options still say where to connect.
        storeOptions(options);
        LogCapture log;
        DirectoryServerSession session(m_engine.get(), SlapdServer::readerDn(), c.password, nullptr);
        // Connecting and binding finish in the event loop, so the state is read only after the
        // expected line has been logged.
        ASSERT_TRUE(runUntil([&] { return log.contains(c.logged); }, kGenerousWaitMs)) << c.name;
        EXPECT_EQ(session.ldapClient()->state(), c.state) << c.name;
        // The bind is announced once the connection stands. A refused password therefore still
        // shows this line, while port 1, where nobody listens, ends in Error without it.
        EXPECT_EQ(log.contains("Directory Server binding, DN:"), c.state != LdapClient::Error) << c.name;
    }
}

} // namespace directory_sync_test
