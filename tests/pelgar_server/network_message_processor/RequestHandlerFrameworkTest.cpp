// The handler base and the two factories: who a handler is, when it goes, where its response
// goes, and which request types have handlers.
#include "ProcessorTestFixture.h"

#include "AllNetworkMessages.h"
#include "HandshakeRequest.h"
#include "InitConnectionRequest.h"
#include "LoginRequest.h"
#include "LogoutRequest.h"
#include "LogoutResponse.h"
#include "PingRequest.h"
#include "RequestHandler.h"
#include "RequestHandlerFactory.h"
#include "RequestHandlerTable.h"
#include "SetUserSessionSettingsRequest.h"
#include "TestPushNotificationRequest.h"

#include <QPointer>
#include <QSet>
#include <QSignalSpy>

#include <functional>

namespace request_handler_framework_test {

using namespace processor_test;
using namespace client_server_protocol;
using namespace network_message_processor_impl;

// The two handler tables: every request type that is answered before login, and after it.
const QList<qint16> kPreLoginTypes = { 1, 3, 7, 78, 212, 348, 350, 352, 354 };
// Kept by hand, apart from the handler table, so that a type added to the table, dropped from it
// or moved between the two groups fails the test until this list is changed as well.
const QList<qint16> kLoggedInTypes
    = { 9, 14, 17, 19, 39, 42, 55, 57, 59, 61, 63, 65, 74, 76, 90, 92, 96, 99, 105, 107, 110, 112, 114, 120, 137, 143,
          147, 149, 151, 157, 159, 163, 167, 172, 174, 176, 178, 180, 182, 184, 186, 188, 190, 192, 194, 198, 200, 202,
          206, 208, 210, 214, 216, 218, 223, 225, 227, 229, 232, 234, 236, 238, 241, 243, 245, 257, 259, 261, 264, 266,
          268, 270, 272, 274, 276, 278, 280, 282, 284, 286, 288, 293, 295, 298, 300, 302, 304, 306, 308, 311, 319, 321,
          324, 326, 329, 331, 334, 336, 338, 341, 343, 345, 356, 360, 362, 364, 366, 368, 370, 372, 374, 376, 378 };

// The enumerator names are completed by the PELGAR_PERMISSION_ACCESS_ macros in handlerTable(), so
// renaming one breaks that expansion.
enum class Access { PreLogin, Session };
// Matched by name with the state column of the table. Handled means a factory makes a handler.
// Awaiting means none is made although the type is in one of the lists above. NoHandler means none
// is made and the type is in neither list.
enum class State { Handled, Awaiting, NoHandler };

// One row of the handler table with a message of its type.
struct TableRow {
    qint16 type;
    Access access;
    State state;
    // Default-constructs the message class of the row, which is enough because the factories are
    // only asked whether they make a handler and nothing is started.
    std::function<std::unique_ptr<NetworkMessage>()> make;
};

// Expands PELGAR_REQUEST_HANDLERS once with a local row macro, so the rows tested come from the
// table itself and not from a copy of it.
QList<TableRow> handlerTable()
{
    return {
#define HANDLER_TABLE_ROW(value, name, state, permission)                                                              \
    { value, Access::PELGAR_PERMISSION_ACCESS_##permission, State::state,                                              \
        [] { return std::make_unique<client_server_protocol::name>(); } },
        PELGAR_REQUEST_HANDLERS(HANDLER_TABLE_ROW)
#undef HANDLER_TABLE_ROW
    };
}

class RequestHandlerFrameworkTest : public ProcessorTest { };

TEST_F(RequestHandlerFrameworkTest, TheTableGivesEachHandledTypeItsHandlerInItsOwnFactoryOnly)
{
    QSet<qint16> preLogin;
    QSet<qint16> loggedIn;
    QSet<qint16> neverHandled;
    for (const TableRow& row : handlerTable()) {
        const std::unique_ptr<NetworkMessage> message = row.make();
        // Ties the number in the table to the class named beside it. A mismatch stops the test, as
        // the later checks would then speak of the wrong type.
        ASSERT_EQ(message->type().value(), row.type);
        // Both factories are asked for each row, because a type must be refused by the factory it
        // does not belong to. The smart pointers delete the handlers, which are never started and
        // so do not delete themselves.
        std::unique_ptr<RequestHandler> preLoginHandler(
            createPreLoginRequestHandler(*message, m_server.get(), QByteArray()));
        std::unique_ptr<RequestHandler> sessionHandler(
            createRequestHandler(*message, 2, QByteArray(32, 's'), m_server.get(), QByteArray()));
        const bool isPreLogin = row.access == Access::PreLogin;
        EXPECT_EQ(isPreLoginRequestType(message->type()), isPreLogin) << row.type;
        // The factory that should know the type; the next line demands null from the other one.
        RequestHandler* made = isPreLogin ? preLoginHandler.get() : sessionHandler.get();
        EXPECT_EQ(isPreLogin ? sessionHandler.get() : preLoginHandler.get(), nullptr) << row.type;
        EXPECT_EQ(made != nullptr, row.state == State::Handled) << row.type;
        if (made != nullptr) {
            // metaObject() reports the nearest class that declares Q_OBJECT. The name is therefore
            // the base's as long as the concrete handler does not declare it.
            EXPECT_STREQ(made->metaObject()->className(), "RequestHandler") << row.type;
        }
        // Awaiting types go into the two lists together with the handled ones; only NoHandler rows
        // are kept apart.
        if (row.state == State::NoHandler) {
            neverHandled.insert(row.type);
        } else {
            (isPreLogin ? preLogin : loggedIn).insert(row.type);
        }
    }
    EXPECT_EQ(preLogin, QSet<qint16>(kPreLoginTypes.begin(), kPreLoginTypes.end()));
    EXPECT_EQ(loggedIn, QSet<qint16>(kLoggedInTypes.begin(), kLoggedInTypes.end()));
    // These types have a row in the table but no handler, and 248 is the one RequestGateTest sees
    // answered as an unhandled case.
    EXPECT_EQ(neverHandled, QSet<qint16>({ 248, 251, 254 }));
}

TEST_F(RequestHandlerFrameworkTest, EachFactoryKnowsOnlyItsOwnTypesAndSetsTheSendersIdentity)
{
    EXPECT_EQ(createRequestHandler(HandshakeRequest(), 2, QByteArray(32, 's'), m_server.get(), QByteArray()), nullptr);
    EXPECT_EQ(createPreLoginRequestHandler(SetUserSessionSettingsRequest(), m_server.get(), QByteArray()), nullptr);
    EXPECT_EQ(createPreLoginRequestHandler(LogoutRequest(), m_server.get(), QByteArray()), nullptr);

    addUser(2);
    endTurn();
    UserSession* session = createSession(2);
    Client& client = connectClientOf(session);
    // Given only a connection id, the handler finds the connection, while its user id stays at -1.
    std::unique_ptr<RequestHandler> preLogin(
        createPreLoginRequestHandler(PingRequest(), m_server.get(), client.connection->connectionId()));
    EXPECT_EQ(preLogin->userId(), -1);
    EXPECT_EQ(preLogin->tcpConnection(), client.connection.data());
    // Even on a bound connection a pre-login handler has no session.
    EXPECT_EQ(preLogin->userSession(), nullptr);

    // The reverse case: user and session id are given but the connection id is empty, so the
    // session is found and the connection is null.
    std::unique_ptr<RequestHandler> web(
        createRequestHandler(LogoutRequest(), 2, session->userSessionId(), m_server.get(), QByteArray()));
    EXPECT_EQ(web->userId(), 2);
    EXPECT_EQ(web->tcpConnection(), nullptr);
    EXPECT_EQ(web->userSession(), session);
}

// A response whose end a test can see.
struct CountedResponse : LogoutResponse {
    // The counter is borrowed and must outlive the response, which here means a local variable of
    // the test.
    explicit CountedResponse(int* deletions)
        : LogoutResponse(1, ResponseError())
        , m_deletions(deletions)
    {
    }
    // Counting in the destructor also shows a double deletion, as the count would go past 1.
    ~CountedResponse() override { ++*m_deletions; }
    int* m_deletions;
};

// Stands in for a concrete handler. The pointer passed in selects the behaviour: a counter makes
// it answer, null makes it finish without a response.
class AnsweringHandler : public RequestHandler {
public:
    explicit AnsweringHandler(int* deletions)
        : m_deletions(deletions)
    {
    }
    Response* handle() override { return m_deletions != nullptr ? new CountedResponse(m_deletions) : nullptr; }
    int* m_deletions;
};

// deleteLater() only posts an event, and no event loop runs between the test's steps. This
// delivers those events at a chosen moment.
void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(RequestHandlerFrameworkTest, AHandlerGoesAfterItsAnswerOrWithout)
{
    // QPointer turns null when the object dies, so the end of a handler can be seen without
    // touching freed memory.
    QPointer<RequestHandler> silent = new AnsweringHandler(nullptr);
    QSignalSpy silentSpy(silent.data(), &RequestHandler::responseCreated);
    silent->start();
    // A null result from handle() must not be signalled at all, in contrast to finalize(nullptr)
    // below, which signals once with a null response.
    EXPECT_EQ(silentSpy.count(), 0);
    processDeferredDeletes();
    EXPECT_TRUE(silent.isNull());

    // The base class is used directly here: finalize() is called from outside, without start(),
    // and must both signal and dispose of the handler.
    QPointer<RequestHandler> finalized = new RequestHandler;
    QSignalSpy finalizedSpy(finalized.data(), &RequestHandler::responseCreated);
    finalized->finalize(nullptr);
    ASSERT_EQ(finalizedSpy.count(), 1);
    EXPECT_EQ(finalizedSpy.first().first().value<Response*>(), nullptr);
    processDeferredDeletes();
    EXPECT_TRUE(finalized.isNull());
}

TEST_F(RequestHandlerFrameworkTest, AResponseNobodyReceivesAnyMoreIsDeleted)
{
    int deletions = 0;
    auto* receiver = new QObject;
    QPointer<RequestHandler> handler = new AnsweringHandler(&deletions);
    Response* received = nullptr;
    // With receiver as the context object, Qt drops the connection when it is destroyed, so the
    // lambda cannot run afterwards.
    QObject::connect(handler.data(), &RequestHandler::responseCreated, receiver,
        [&received](Response* response) { received = response; });
    // The receiver (a connection) goes while the handler works.
    delete receiver;
    handler->start();
    EXPECT_EQ(received, nullptr);
    // Already 1 before the deferred deletes are processed: the response is deleted within start(),
    // while the handler itself goes only with the posted event.
    EXPECT_EQ(deletions, 1);
    processDeferredDeletes();
    EXPECT_TRUE(handler.isNull());
}

} // namespace request_handler_framework_test
