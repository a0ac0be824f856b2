/*
 * Gives a server without users its first content. The entry function checks for stored users, then
 * either runs a configured test data filler or the built-in fill. The built-in fill works in a
 * fixed order, as each step needs ids from the one before: accounts with pictures, private rooms,
 * the public room, then messages. Pictures come from compiled-in resources that are read once, and
 * the message texts are assembled from HTML fragments.
 */
#include "InitialDataFiller.h"

#include "Engine.h"
#include "FileUtil.h"
#include "FillerAccounts.h"
#include "InitialTestDataFiller.h"
#include "PelgarServer.h"
#include "Room.h"
#include "RoomEngine.h"
#include "TestDataFillerContext.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserPictureEngine.h"
#include "UserPictureProperties.h"
#include "UserSet.h"
#include "UserToRoomRelationSet.h"

#include <QDateTime>
#include <QDebug>

// Outside any namespace: the resource initialiser is declared where it is used.
static void registerInitialDataFillerResources()
{
    // When resources are linked in from a static library, the linker can drop their registration;
    // this call forces it, so it has to run before the first read of a ":/" path.
    Q_INIT_RESOURCE(initial_data_filler);
}

namespace initial_data_filler {

void fillIfNoUsers(const QString& testDataFillerConfigPath, bool isCloudMode, PelgarServer* server)
{
    // A single stored user is enough to skip the fill, so on a later start with users present
    // nothing is created twice.
    if (!server->engine()->userEngine()->allUsers().isEmpty()) {
        return;
    }
    // The configuration path alone picks the branch: isCloudMode matters to the built-in fill and
    // is not passed on to the configured one.
    if (testDataFillerConfigPath.isEmpty()) {
        initial_data_filler_impl::InitialDataFiller(server->engine(), isCloudMode).fill();
        return;
    }
    // Both live as long as the process; held here so that leak checkers see them reachable.
    static initial_data_filler_impl::TestDataFillerContext* context = nullptr;
    static initial_data_filler_impl::InitialTestDataFiller* filler = nullptr;
    // The context comes first, since the filler is constructed with it.
    context = new initial_data_filler_impl::TestDataFillerContext(testDataFillerConfigPath, server);
    filler = new initial_data_filler_impl::InitialTestDataFiller(context);
    filler->start();
}

} // namespace initial_data_filler

namespace initial_data_filler_impl {

namespace {

// A row's position in the accounts table matters as much as its fields: fill() uses the same index
// for the picture and for later lookups.
struct InitialAccount {
    QString userName;
    QString displayName;
    bool isAdmin;
};

// Shared by both message texts, so the links in them cannot drift apart.
const QString kGettingStartedVideoUrl = QStringLiteral("https://pelgar.com/getting-started-video");

} // namespace

InitialDataFiller::InitialDataFiller(Engine* engine, bool isCloudMode)
    : m_engine(engine)
    , m_isCloudMode(isCloudMode)
{
}

// Expects an engine without users, which fillIfNoUsers() has checked; it does no check of its own
// before creating the accounts.
void InitialDataFiller::fill()
{
    // The order is tied to initialUserPictures() and to the indexes used below: row 1 is bob, gets
    // picture 1, bob-user-picture.png, and is read again as accounts[1]. A fourth row would need a
    // fourth picture, because at(3) on an array of three throws.
    const InitialAccount accounts[] = {
        { QStringLiteral("admin"), QStringLiteral("Admin"), true },
        { QStringLiteral("bob"), QStringLiteral("Bob (Test User)"), false },
        { QStringLiteral("alice"), QStringLiteral("Alice (Test User)"), false },
    };
    UserEngine* userEngine = m_engine->userEngine();
    for (size_t i = 0; i < std::size(accounts); ++i) {
        const InitialAccount& account = accounts[i];
        // In cloud mode the control server sets the administrator's password: a last change at 0
        // lets its first command through.
        const qint64 createdUtcMillis = account.isAdmin && m_isCloudMode ? 0 : QDateTime::currentMSecsSinceEpoch();
        // The user name is passed twice, the second time as the password; demonstrationUserText()
        // tells readers the same, so the two have to change together.
        const qint64 userId = createFillerAccount(
            userEngine, account.userName, account.userName, account.isAdmin, account.displayName, createdUtcMillis);
        // A picture that could not be read is still set, as empty data, and the fill goes on.
        m_engine->userPictureEngine()->setUserPicture(userId, initialUserPictures().at(i), UserPictureProperties());
    }
    qWarning() << "The accounts admin, bob and alice were created with their user names as passwords; change "
                  "them before the server is used in earnest";

    // The loop does not keep the ids it gets, so they are looked up again by user name.
    const qint64 adminId = userEngine->userByUserName(accounts[0].userName).userId();
    const qint64 bobId = userEngine->userByUserName(accounts[1].userName).userId();
    const qint64 aliceId = userEngine->userByUserName(accounts[2].userName).userId();

    RoomEngine* roomEngine = m_engine->roomEngine();
    roomEngine->createPrivateRoom(adminId, bobId);
    roomEngine->createPrivateRoom(adminId, aliceId);
    // The rooms' ids are found through their pair of users, which works only after both rooms have
    // been created.
    const qint64 bobRoomId = roomEngine->privateRoomOfUsers(adminId, bobId).roomId();
    const qint64 aliceRoomId = roomEngine->privateRoomOfUsers(adminId, aliceId).roomId();

    const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
    // The room id is reserved before the room is stored, because the membership relations below
    // have to name it.
    const Room welcomeRoom(roomEngine->nextRoomId(), RoomType::Public, QStringLiteral("Welcome!"), RoomProperties(),
        nowUtcMillis, nowUtcMillis);
    UserToRoomRelationSet relations;
    // All three accounts become members, each with the room pinned; the set is complete before
    // createRoom() takes it together with the room.
    for (const qint64 userId : { adminId, bobId, aliceId }) {
        relations.insert(
            UserToRoomRelation(userId, welcomeRoom.roomId(), UserToRoomRelationProperties().withPinned(true)));
    }
    roomEngine->createRoom(welcomeRoom, relations);

    TextMessageEngine* textMessageEngine = m_engine->textMessageEngine();
    // Fixes what the three messages have in common, regular type and HTML markup, so that only
    // author, room and text vary.
    const auto post = [textMessageEngine](qint64 authorId, qint64 roomId, const QString& text) {
        textMessageEngine->createTextMessageFromFields(authorId, roomId, 0, TextMessageType::Regular,
            TextMarkupType::TextHtml, QString::fromUtf8(text.toUtf8()), TextMessageProperties());
    };
    // Each test user writes to its own private room with the administrator, and bob also writes
    // the welcome, so none of the first messages is the administrator's own.
    post(bobId, bobRoomId, demonstrationUserText(accounts[1].userName));
    post(aliceId, aliceRoomId, demonstrationUserText(accounts[2].userName));
    post(bobId, welcomeRoom.roomId(), welcomeText());
}

// The pictures are loaded on the first call and kept for the life of the process, so the returned
// reference stays valid. Initialisation of a function's static runs once, even with concurrent
// callers.
const std::array<QByteArray, 3>& initialUserPictures()
{
    static const std::array<QByteArray, 3> pictures = [] {
        registerInitialDataFillerResources();
        std::array<QByteArray, 3> read;
        const QString folder = QStringLiteral(":/initial_data_filler/");
        // Same order as the accounts in fill(); swapping two names here would give two accounts
        // each other's picture.
        const char* const names[] = { "admin-user-picture.png", "bob-user-picture.png", "alice-user-picture.png" };
        for (size_t i = 0; i < read.size(); ++i) {
            // A failure is logged by the reader and leaves the picture empty.
            FileUtil::readAll(folder + QLatin1String(names[i]), &read[i]);
        }
        return read;
    }();
    return pictures;
}

// One name stands for both login and password in the text, and it is inserted into the HTML as it
// is, without escaping.
QString demonstrationUserText(const QString& userName)
{
    return QStringLiteral("\n<p>Hello, I'm a test user. You can log into my account to test chat functions</p>\n<ul>\n"
                          "\t<li>My login and password is <em>")
        + userName
        + QStringLiteral("</em>.</li>\n"
                         "\t<li>Watch our <a href=\"")
        + kGettingStartedVideoUrl
        + QStringLiteral("\">getting started</a> tutorials\n to learn how to use Pelgar test users.</li>\n"
                         "</ul>\n");
}

QString welcomeText()
{
    // The emoji lies outside the 16-bit range, so it takes two QChar units in the string. The text
    // names Alice and Bob, which ties it to the accounts fill() creates.
    return QStringLiteral("\n<h2>Welcome to Pelgar Messenger!\U0001F44B</h2>\n"
                          "<p>You've successfully set up a new Pelgar server and can now begin creating your\n"
                          " collaboration space. Here's what you can do next:</p>\n"
                          "<ul>\n"
                          "\t<li>Watch our getting started <a href=\"")
        + kGettingStartedVideoUrl
        + QStringLiteral("\">video guide</a>\nto get acquainted with Pelgar setup and usage</li>\n"
                         "\t<li>Use the test users Alice and Bob to practice and explore the platform</li>\n"
                         "\t<li>Start setting up the collaboration environment for your team members when you're "
                         "ready</li>\n"
                         "\t<li>Contact our live 24/7 support via live chat button at <a "
                         "href=\"https://pelgar.com\">pelgar.com</a> if you have issues</li>\n"
                         "\t<li>Let us know what we can do to make Pelgar better via <a "
                         "href=\"https://pelgar.com/feedback\">feedback</a> form</li>\n"
                         "</ul>\n");
}

} // namespace initial_data_filler_impl
