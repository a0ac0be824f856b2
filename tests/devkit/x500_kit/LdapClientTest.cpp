/*
 * Drives the LDAP client against real slapd processes and, for odd replies and scarce descriptors,
 * against bare TCP listeners on the loopback. The client works asynchronously: connect, bind and
 * the operations only start something, and runUntil waits until the state has moved on. The order
 * is connect, wait for Connected, bind, wait for Bound, and only then search or another operation.
 * The LdapClientTest cases share one seeded server, while those that need limits or kill the
 * server start their own. Tests that need slapd are skipped where it is not installed.
 */
#include "LdapClient.h"
#include "LdapOperationResult.h"
#include "LdapSearchResults.h"

#include "DescriptorReserve.h"
#include "EventLoopWait.h"
#include "LogCapture.h"
#include "OpenFilesHeadroom.h"
#include "SlapdServer.h"
#include "TestPrinters.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ldap_client_test {

// Written as UTF-8 escapes, so the value doesn't depend on the encoding of the source; two of its
// letters take two bytes each.
const QString kUtf8Name = QString::fromUtf8("Zo\xC3\xAB \xC3\x85lesund");

// Without the i / 251 term the pattern would repeat every 256 bytes, and a block lost or put in
// the wrong place could go unnoticed. With it, byte 0 is 0 but byte 256 is 1792 + 1, cut to 1. The
// bytes also include zeros and values that are not valid text.
QByteArray pictureBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// Matches the entries that have the attribute, whatever its value. With objectClass, which every
// entry carries, it matches everything below the base.
QSharedPointer<LdapSearchFilter> present(const QString& attribute)
{
    return QSharedPointer<LdapSearchFilter>(new LdapSearchPresentFilter(attribute));
}

QSharedPointer<LdapSearchFilter> equality(const QString& attribute, const QString& value)
{
    return QSharedPointer<LdapSearchFilter>(new LdapSearchEqualityMatchFilter(attribute, toLdapOctets(value)));
}

// The whole subtree includes the base itself, so a search that starts at the people entry can
// return that entry too.
LdapSearchParameters subtree(const QString& base, const QSharedPointer<LdapSearchFilter>& filter,
    const QStringList& attributes = { QStringLiteral("uid"), QStringLiteral("cn"), QStringLiteral("mail") })
{
    return LdapSearchParameters(
        base, LdapSearchParameters::WholeSubtree, LdapSearchParameters::DerefAlways, 0, 30, false, filter, attributes);
}

// A client connected and bound (or refused) with these credentials.
std::unique_ptr<LdapClient> connectAndBind(quint16 port, bool useTls, const QString& dn, const QString& password)
{
    // Created without a parent, so the unique_ptr alone owns the client.
    std::unique_ptr<LdapClient> client(LdapClient::create(nullptr));
    client->connect(QStringLiteral("127.0.0.1"), port, useTls);
    // Waits for any state other than Disconnected, so a failed connection ends the wait as well
    // and is reported by the next check. These are EXPECTs because gtest's ASSERT macros can't be
    // used in a function that returns a value.
    EXPECT_TRUE(runUntil([&] { return client->state() != LdapClient::Disconnected; }, kGenerousWaitMs));
    EXPECT_EQ(client->state(), LdapClient::Connected);
    client->bind(dn, password);
    // Both Bound and BindFailed end this wait; which of them it was is for the caller to check.
    EXPECT_TRUE(runUntil([&] { return client->state() != LdapClient::Connected; }, kGenerousWaitMs));
    return client;
}

// All tests of this suite use the same server and data, so each has to leave the directory as it
// found it. The one removal tried here is refused by the server.
class LdapClientTest : public ::testing::Test {
protected:
    // Without slapd the server pointer stays null, and a failed start leaves its text in
    // s_startError; SetUp turns the first into a skip and the second into a failure of each test.
    static void SetUpTestSuite()
    {
        if (!SlapdServer::isAvailable()) {
            return;
        }
        s_server = new SlapdServer(SlapdServer::Options { -1, true, {} });
        // Alice has an attribute with two values and one with text beyond ASCII, Bob a value of
        // 70000 bytes, and the third object is a referral, which a search answers with a reference
        // instead of an entry.
        const QString seed = SlapdServer::personLdif("alice", "alice-pw",
                                 "mail: alice@one.test\nmail: alice@two.test\ndescription: " + kUtf8Name)
            + SlapdServer::personLdif("bob", "bob-pw", SlapdServer::binaryLine("jpegPhoto", pictureBytes(70000)))
            + QStringLiteral("dn: cn=elsewhere,%1\nobjectClass: referral\nobjectClass: extensibleObject\ncn: "
                             "elsewhere\nref: ldap://127.0.0.1:1/dc=elsewhere\n\n")
                  .arg(SlapdServer::peopleDn());
        if (!s_server->start(seed)) {
            s_startError = s_server->errorText();
        }
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    // Skipping or failing here keeps the test's body from running, so the bodies can use s_server
    // without checking it.
    void SetUp() override
    {
        if (s_server == nullptr) {
            GTEST_SKIP() << "slapd is not installed";
        }
        ASSERT_TRUE(s_startError.isEmpty()) << s_startError.toStdString();
    }

    // With wrong credentials the client comes back in BindFailed, so a caller that depends on the
    // bind has to check the state.
    std::unique_ptr<LdapClient> boundClient(const QString& dn, const QString& password, bool useTls = false)
    {
        return connectAndBind(useTls ? s_server->tlsPort() : s_server->port(), useTls, dn, password);
    }

    // Returns null, after a failed check, if the client refuses to search. Otherwise the search
    // has normally left Running, but it may have failed as well as finished, so callers look at
    // its state and result code.
    LdapSearchResults* finishedSearch(LdapClient& client, const LdapSearchParameters& parameters)
    {
        LdapSearchResults* results = client.search(parameters);
        EXPECT_NE(results, nullptr);
        if (results != nullptr) {
            EXPECT_TRUE(runUntil([&] { return results->state() != LdapSearchResults::Running; }, kGenerousWaitMs));
        }
        return results;
    }

    static SlapdServer* s_server;
    // Empty as long as the server started or was never tried.
    static QString s_startError;
};

SlapdServer* LdapClientTest::s_server = nullptr;
QString LdapClientTest::s_startError;

TEST_F(LdapClientTest, BindsOverPlainAndTlsConnectionsAndReportsRefusals)
{
    const struct {
        const char* name;
        QString dn;
        QString password;
        bool useTls;
        int state;
    } cases[] = {
        { "reader", SlapdServer::readerDn(), SlapdServer::readerPassword(), false, LdapClient::Bound },
        { "reader over TLS", SlapdServer::readerDn(), SlapdServer::readerPassword(), true, LdapClient::Bound },
        { "wrong password", SlapdServer::readerDn(), "nope", false, LdapClient::BindFailed },
        { "unknown DN", "uid=nobody," + SlapdServer::peopleDn(), "x", true, LdapClient::BindFailed },
    };
    for (const auto& c : cases) {
        // Has to exist before the client connects, because the lines about the connection are
        // checked too.
        LogCapture log;
        std::unique_ptr<LdapClient> client = boundClient(c.dn, c.password, c.useTls);
        EXPECT_EQ(client->state(), c.state) << c.name;
        // Plain and TLS connections log different lines, so the log proves that the row really
        // took the kind of connection it names.
        if (c.useTls) {
            EXPECT_TRUE(log.contains("Ignored SSL Errors: ")) << c.name;
            EXPECT_TRUE(log.contains("Encrypted connection: 127.0.0.1:")) << c.name;
        } else {
            EXPECT_TRUE(log.contains("Connected to: 127.0.0.1:")) << c.name;
        }
        if (c.state == LdapClient::BindFailed) {
            // 49 is LDAP's code for invalid credentials. The server gives it for a wrong password
            // and for an unknown DN alike.
            EXPECT_TRUE(log.contains("LDAP bind error, result: m_code=InvalidCredentials (49)")) << c.name;
            // Refused clients search nothing.
            EXPECT_EQ(client->search(subtree(SlapdServer::baseDn(), present("uid"))), nullptr) << c.name;
        }
    }
}

// Takes one client from Disconnected to Bound and tries operations on the way. A null result means
// the operation was never started; otherwise the object is still running, and its outcome is known
// only once it has left Running.
TEST_F(LdapClientTest, OperationsOutsideTheirStateSendNothingAndTakeNoMessageId)
{
    std::unique_ptr<LdapClient> client(LdapClient::create(nullptr));
    // Disconnected: neither a bind nor a search goes out.
    client->bind(SlapdServer::readerDn(), SlapdServer::readerPassword());
    EXPECT_EQ(client->search(subtree(SlapdServer::baseDn(), present("uid"))), nullptr);
    EXPECT_EQ(client->remove("uid=x"), nullptr);
    // The refused calls leave the client usable: it can still connect and bind as usual.
    client->connect(QStringLiteral("127.0.0.1"), s_server->port(), false);
    ASSERT_TRUE(runUntil([&] { return client->state() == LdapClient::Connected; }, kGenerousWaitMs));
    client->bind(SlapdServer::readerDn(), SlapdServer::readerPassword());
    ASSERT_TRUE(runUntil([&] { return client->state() == LdapClient::Bound; }, kGenerousWaitMs));
    // The bind was message 1, so this compare is message 2 and its answer comes back on it.
    LdapOperationResult* compared = client->compare("uid=alice," + SlapdServer::peopleDn(), "cn", "alice");
    ASSERT_NE(compared, nullptr);
    ASSERT_TRUE(runUntil([&] { return compared->state() != LdapOperationResult::Running; }, kGenerousWaitMs));
    // Done says only that the server answered. Whether the values matched is in the code, which
    // for a compare is CompareTrue rather than Success.
    EXPECT_EQ(compared->state(), LdapOperationResult::Done);
    EXPECT_EQ(compared->result().code(), LdapResultCode::CompareTrue);
    LogCapture log;
    // An attribute without values is turned down by the client itself, so the answer is null and a
    // log line instead of a result from the server.
    EXPECT_EQ(client->add("uid=x," + SlapdServer::peopleDn(), { LdapAttribute("cn", {}) }), nullptr);
    EXPECT_TRUE(log.contains("Can't do LDAP Add operation with empty LdapAttribute values, LdapAttribute name: cn"));
    // A reader may not write: the refusal arrives as the operation's result.
    LdapOperationResult* removed = client->remove("uid=alice," + SlapdServer::peopleDn());
    ASSERT_TRUE(runUntil([&] { return removed->state() != LdapOperationResult::Running; }, kGenerousWaitMs));
    // The refusal also keeps alice in place for the other tests, which search for her on the same
    // server.
    EXPECT_EQ(removed->result().code(), LdapResultCode::InsufficientAccessRights);
}

TEST_F(LdapClientTest, SearchesReturnMultiValuedUtf8AndLargeValues)
{
    std::unique_ptr<LdapClient> client = boundClient(SlapdServer::readerDn(), SlapdServer::readerPassword());
    LdapSearchResults* alice = finishedSearch(
        *client, subtree(SlapdServer::baseDn(), equality("uid", "alice"), { "uid", "mail", "description" }));
    ASSERT_EQ(alice->state(), LdapSearchResults::Done);
    EXPECT_EQ(alice->result().code(), LdapResultCode::Success);
    ASSERT_EQ(alice->entries().size(), 1);
    const LdapSearchResultEntry& entry = alice->entries().at(0);
    EXPECT_EQ(entry.objectName(), "uid=alice," + SlapdServer::peopleDn());
    // Keyed by name, so the order in which the server sends the attributes doesn't matter. The
    // values of one attribute are still compared in order, the two mail addresses as they stand in
    // the seed.
    QMap<QString, QStringList> values;
    for (const LdapAttribute& attribute : entry.attributes()) {
        values.insert(attribute.description(), attribute.stringValues());
    }
    EXPECT_EQ(values.value("mail"), QStringList({ "alice@one.test", "alice@two.test" }));
    EXPECT_EQ(values.value("description"), QStringList(kUtf8Name));
    EXPECT_EQ(values.value("uid"), QStringList("alice"));

    LdapSearchResults* bob
        = finishedSearch(*client, subtree(SlapdServer::baseDn(), equality("uid", "bob"), { "jpegPhoto" }));
    ASSERT_EQ(bob->entries().size(), 1);
    ASSERT_EQ(bob->entries().at(0).attributes().size(), 1);
    // Compared as raw bytes, since the picture is not text. At 70000 bytes its length no longer
    // fits in two length octets, which end at 65535, so this also covers the longer length forms
    // on the way in.
    EXPECT_EQ(bob->entries().at(0).attributes().at(0).values(), QList<QByteArray> { pictureBytes(70000) });
}

TEST_F(LdapClientTest, ReferralsAndBadBasesEndTheSearchWithoutEntriesOfThem)
{
    std::unique_ptr<LdapClient> client = boundClient(SlapdServer::readerDn(), SlapdServer::readerPassword(), true);
    LogCapture log;
    // The referral object answers with a reference, which is not an entry; the search goes on.
    LdapSearchResults* all = finishedSearch(*client, subtree(SlapdServer::peopleDn(), present("objectClass")));
    EXPECT_EQ(all->state(), LdapSearchResults::Done);
    EXPECT_EQ(all->result().code(), LdapResultCode::Success);
    QStringList names;
    for (const LdapSearchResultEntry& entry : all->entries()) {
        names.append(entry.objectName());
    }
    // The order of entries is up to the server, so the names are sorted, and the expected list is
    // written in sorted order as well.
    names.sort();
    EXPECT_EQ(names,
        QStringList(
            { SlapdServer::peopleDn(), "uid=alice," + SlapdServer::peopleDn(), "uid=bob," + SlapdServer::peopleDn() }));
    // 73 is the reference's tag in hex: application class 40, constructed bit 20 and number 19,
    // which is 13 in hex.
    EXPECT_TRUE(log.contains("Unhandled LDAPMessage: 73"));

    LdapSearchResults* missing
        = finishedSearch(*client, subtree("ou=nowhere," + SlapdServer::baseDn(), present("uid")));
    // A base that doesn't exist is still an answered search: the state is Done, and only the
    // result code tells of the error.
    EXPECT_EQ(missing->state(), LdapSearchResults::Done);
    EXPECT_EQ(missing->result().code(), LdapResultCode::NoSuchObject);
    EXPECT_TRUE(missing->entries().isEmpty());
}

TEST(LdapClientLimitsTest, ASizeLimitEndsTheSearchDoneButNotSuccessful)
{
    if (!SlapdServer::isAvailable()) {
        GTEST_SKIP() << "slapd is not installed";
    }
    // The 2 limits how many entries this server returns. Three people match the search below, so
    // it stops after two.
    SlapdServer server(SlapdServer::Options { 2, false, {} });
    ASSERT_TRUE(server.start(
        SlapdServer::personLdif("u1", "p") + SlapdServer::personLdif("u2", "p") + SlapdServer::personLdif("u3", "p")))
        << server.errorText().toStdString();
    std::unique_ptr<LdapClient> client
        = connectAndBind(server.port(), false, SlapdServer::readerDn(), SlapdServer::readerPassword());
    ASSERT_EQ(client->state(), LdapClient::Bound);
    LdapSearchResults* results = client->search(subtree(SlapdServer::peopleDn(), present("uid")));
    ASSERT_TRUE(runUntil([&] { return results->state() != LdapSearchResults::Running; }, kGenerousWaitMs));
    EXPECT_EQ(results->state(), LdapSearchResults::Done);
    EXPECT_EQ(results->result().code(), LdapResultCode::SizeLimitExceeded);
    // The entries that came before the limit struck are kept, so a caller has to look at the code
    // to learn that the list is incomplete.
    EXPECT_EQ(results->entries().size(), 2);
}

// Common directory servers answer a search with at most so many entries, a paged one with all.
TEST(LdapClientLimitsTest, APagedSearchGetsEveryEntryPastALimitOfPlainSearches)
{
    if (!SlapdServer::isAvailable()) {
        GTEST_SKIP() << "slapd is not installed";
    }
    // A plain search is cut off at 5 entries and a page may hold at most 5, but the total over all
    // pages is unlimited. Twelve people are enough to need several pages.
    SlapdServer server(SlapdServer::Options { -1, false, "size.soft=5 size.hard=5 size.pr=5 size.prtotal=unlimited" });
    QString seed;
    QStringList uids;
    for (int i = 0; i < 12; ++i) {
        // Padded to two digits, p00 to p11, so that sorting as text gives the same order as
        // counting; the comparison with uids below depends on it.
        uids.append(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')));
        seed += SlapdServer::personLdif(uids.last(), "p");
    }
    ASSERT_TRUE(server.start(seed)) << server.errorText().toStdString();
    std::unique_ptr<LdapClient> client
        = connectAndBind(server.port(), false, SlapdServer::readerDn(), SlapdServer::readerPassword());
    ASSERT_EQ(client->state(), LdapClient::Bound);
    // A page size of 0 asks for no paging. Pages of 5 bring 5, 5 and 2 entries. Pages of 4 bring
    // three full ones, so the end can't be told from a page that is short of entries.
    const struct {
        const char* name;
        int pageSize;
        LdapResultCode::Value code;
        qsizetype entries;
    } cases[] = {
        { "not paged", 0, LdapResultCode::SizeLimitExceeded, 5 },
        { "pages of 5", 5, LdapResultCode::Success, 12 },
        { "pages of 4, the last one full", 4, LdapResultCode::Success, 12 },
    };
    for (const auto& c : cases) {
        LdapSearchParameters parameters = subtree(SlapdServer::peopleDn(), present("uid"), { "uid" });
        parameters.setPageSize(c.pageSize);
        LdapSearchResults* results = client->search(parameters);
        ASSERT_NE(results, nullptr) << c.name;
        int stateChanges = 0;
        // Connected before the event loop runs again, so a change brought by the server's answers
        // is not missed.
        QObject::connect(results, &LdapSearchResults::stateChanged, [&] { ++stateChanges; });
        ASSERT_TRUE(runUntil([&] { return results->state() != LdapSearchResults::Running; }, kGenerousWaitMs))
            << c.name;
        EXPECT_EQ(results->state(), LdapSearchResults::Done) << c.name;
        EXPECT_EQ(results->result().code(), c.code) << c.name;
        EXPECT_EQ(stateChanges, 1) << c.name << ": pages before the last one end nothing";
        QStringList names;
        // value(0) gives an empty value where nothing is there, so an entry without its uid fails
        // the comparison instead of stopping the program.
        for (const LdapSearchResultEntry& entry : results->entries()) {
            names.append(entry.attributes().value(0).stringValues().value(0));
        }
        EXPECT_EQ(names.size(), c.entries) << c.name;
        if (c.code == LdapResultCode::Success) {
            // The sorted names have to equal the whole list, so an entry that is missing or
            // delivered twice between pages is noticed.
            names.sort();
            EXPECT_EQ(names, uids) << c.name;
        }
    }
}

TEST(LdapClientLimitsTest, AServerStoppedMidSearchFailsTheSearch)
{
    if (!SlapdServer::isAvailable()) {
        GTEST_SKIP() << "slapd is not installed";
    }
    SlapdServer server;
    const QString photo = SlapdServer::binaryLine("jpegPhoto", pictureBytes(70000));
    QString seed;
    // 300 photos of 70000 bytes are 21 million bytes, so that the search is still under way when
    // its first entries have arrived.
    constexpr int kPeople = 300;
    for (int i = 0; i < kPeople; ++i) {
        seed += SlapdServer::personLdif(QStringLiteral("p%1").arg(i), "p", photo);
    }
    ASSERT_TRUE(server.start(seed)) << server.errorText().toStdString();
    std::unique_ptr<LdapClient> client
        = connectAndBind(server.port(), false, SlapdServer::readerDn(), SlapdServer::readerPassword());
    ASSERT_EQ(client->state(), LdapClient::Bound);
    LdapSearchResults* results = client->search(subtree(SlapdServer::peopleDn(), present("uid"), { "jpegPhoto" }));
    int stateChanges = 0;
    QObject::connect(results, &LdapSearchResults::stateChanged, [&] { ++stateChanges; });
    // Waiting for an entry makes sure that the server is stopped in the middle of its answer and
    // not before it.
    ASSERT_TRUE(runUntil([&] { return !results->entries().isEmpty(); }, kGenerousWaitMs));
    server.kill();
    ASSERT_TRUE(runUntil([&] { return results->state() != LdapSearchResults::Running; }, kGenerousWaitMs));
    // Without a final answer from the server the search ends as Failed, unlike a search cut short
    // by a limit, which is Done. The state changes only once, however the connection breaks down.
    EXPECT_EQ(results->state(), LdapSearchResults::Failed);
    EXPECT_LT(results->entries().size(), kPeople);
    EXPECT_EQ(stateChanges, 1);
}

// A peer that answers with whatever bytes the case gives, to see how the client meets them.
TEST(LdapClientWireTest, UnreadableOrOversizedMessagesDropTheConnection)
{
    // In the first row, 30 0c opens a message of 12 bytes, 02 01 01 is its message number 1, and
    // 61 07 holds a bind answer with code 0 and two empty texts. The second row's length 84 40 00
    // 00 00 is 1073741824 bytes, of which hardly any follow. The third has 80 as its length, which
    // gives no size at all.
    const struct {
        const char* name;
        QByteArray reply;
        int state;
    } cases[] = {
        // BindResponse, a reference and a SearchResultDone arriving in one read.
        { "three answers in one read",
            QByteArray::fromHex("300c02010161070a010004000400"
                                "300a020102730504036c3a2f"
                                "300c02010265070a010004000400"),
            LdapClient::Bound },
        { "declares 1 GiB", QByteArray::fromHex("30844000000002010161"), LdapClient::Error },
        { "indefinite length", QByteArray::fromHex("308002010161070a0100040004000000"), LdapClient::Error },
    };
    for (const auto& c : cases) {
        QTcpServer peer;
        // Port 0 lets the system choose a free port, which serverPort() then tells the client.
        ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
        QTcpSocket* accepted = nullptr;
        QObject::connect(&peer, &QTcpServer::newConnection, [&] {
            accepted = peer.nextPendingConnection();
            QObject::connect(accepted, &QTcpSocket::readyRead, [&] {
                accepted->readAll();
                // The same bytes go out each time something arrives, so the first row's reply is
                // sent after the bind and again after the search.
                accepted->write(c.reply);
            });
        });
        std::unique_ptr<LdapClient> client(LdapClient::create(nullptr));
        client->connect(QStringLiteral("127.0.0.1"), peer.serverPort(), false);
        ASSERT_TRUE(runUntil([&] { return client->state() == LdapClient::Connected; }, kGenerousWaitMs)) << c.name;
        LogCapture log;
        client->bind("cn=x", "y");
        // Leaves Connected either for Bound or for Error; the row says which.
        ASSERT_TRUE(runUntil([&] { return client->state() != LdapClient::Connected; }, kGenerousWaitMs)) << c.name;
        EXPECT_EQ(client->state(), c.state) << c.name;
        if (c.state == LdapClient::Error) {
            // The header has to be enough for the refusal: a client that waited for the declared 1
            // GiB would never leave Connected here.
            EXPECT_TRUE(log.contains("Unreadable LDAP message, dropping the connection:")) << c.name;
        } else {
            // The search sent after the bind gets message 2, which the canned SearchResultDone answers;
            // asked for in pages, its answer without the paged-results control is the whole answer.
            LdapSearchParameters parameters = subtree("dc=x", present("uid"));
            parameters.setPageSize(500);
            // The first copy of the reply came before this search existed, so its answer to
            // message 2 had nothing to finish. The peer sends the reply again when the search
            // arrives, and that copy ends it.
            LdapSearchResults* results = client->search(parameters);
            ASSERT_NE(results, nullptr);
            EXPECT_TRUE(runUntil([&] { return results->state() == LdapSearchResults::Done; }, kGenerousWaitMs))
                << c.name;
        }
    }
}

// Directory connections are made for clients' logins: one whose descriptor would fall in the
// reserve the process keeps for itself fails as a socket error and gives the descriptor back at
// once, whether it is caught as the socket starts connecting (before a directory that never
// completes the connection could hold it for the connect time-out) or, having taken one of the
// reserve after all, once it is connected.
TEST(LdapClientReserveTest, AConnectionInTheReserveFailsAsASocketErrorAndGivesItsDescriptorBack)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    // The kernel completes the connections; nothing here takes a descriptor for them.
    peer.pauseAccepting();
    // The one place in its queue taken: the kernel completes no further connection.
    QTcpServer unreachable;
    unreachable.setListenBacklogSize(0);
    ASSERT_TRUE(unreachable.listen(QHostAddress::LocalHost, 0));
    unreachable.pauseAccepting();
    // Has to stay open until the end of the test, since it is what fills the queue.
    QTcpSocket queued;
    queued.connectToHost(QHostAddress::LocalHost, unreachable.serverPort());
    ASSERT_TRUE(queued.waitForConnected(kGenerousWaitMs));
    // One capture for both rounds, because the warning may be held back in the second if it
    // follows the first within a second.
    LogCapture log;
    for (const bool isTakenAfterAll : { false, true }) {
        SCOPED_TRACE(isTakenAfterAll ? "taken after all" : "about to be taken");
        std::unique_ptr<LdapClient> client(LdapClient::create(nullptr));
        int changes = 0;
        QObject::connect(client.get(), &LdapClient::stateChanged, [&] { ++changes; });
        // Holds the descriptors opened only to push the socket's number up; they are closed at the
        // end of the round.
        std::vector<int> fillers;
        std::unique_ptr<OpenFilesHeadroom> headroom;
        int freeBefore = 0;
        if (isTakenAfterAll) {
            // Low descriptors held, so that the reserve of a limit just above the socket's covers it.
            while (lowestFreeDescriptor() < 32) {
                fillers.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            }
            freeBefore = lowestFreeDescriptor();
            // This only starts connecting. The event loop has not run yet, so the limit can be
            // lowered below before the client learns that it is connected, and the later check is
            // the one that catches it.
            client->connect(QStringLiteral("127.0.0.1"), peer.serverPort(), false);
            // The socket took the lowest free descriptor.
            ASSERT_EQ(lowestFreeDescriptor(), freeBefore + 1);
            headroom = std::make_unique<OpenFilesHeadroom>(4);
            ASSERT_TRUE(DescriptorReserve::isInReserve(freeBefore, headroom->limit()));
        } else {
            headroom = std::make_unique<ReserveOnlyHeadroom>();
            // Measured once the headroom is in place, so that descriptors it may hold itself are
            // not taken for the socket's.
            freeBefore = lowestFreeDescriptor();
            // This peer can't complete the connection, so the error has to come from the check
            // made as the socket starts connecting.
            client->connect(QStringLiteral("127.0.0.1"), unreachable.serverPort(), false);
        }
        ASSERT_TRUE(runUntil([&] { return client->state() != LdapClient::Disconnected; }, kGenerousWaitMs));
        EXPECT_EQ(client->state(), LdapClient::Error);
        // Exactly one change, straight from Disconnected to Error: the client never reports itself
        // as connected in between.
        EXPECT_EQ(changes, 1);
        // The lowest free descriptor being the same as before means that the socket's has been
        // closed. The client still exists at this point, so it gave the descriptor up by itself
        // and not through its destruction.
        EXPECT_TRUE(runUntil([&] { return lowestFreeDescriptor() == freeBefore; }));
        headroom.reset();
        for (const int filler : fillers) {
            ::close(filler);
        }
    }
    // The warning comes at most once a second; the connect time-out's critical line never came.
    EXPECT_TRUE(log.contains(QStringLiteral("A connection was not made for a client: fewer than the")))
        << log.texts().join('\n').toStdString();
    EXPECT_TRUE(log.texts(QtCriticalMsg).isEmpty()) << log.texts().join('\n').toStdString();
}

} // namespace ldap_client_test
