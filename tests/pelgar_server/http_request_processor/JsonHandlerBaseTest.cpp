/*
 * Checks the JSON answers of the request handlers at two points. The first test writes each
 * prepared answer into a fresh response and compares the status code and the exact body bytes. The
 * second runs a handler through init and start with its context deleted in between, and passes
 * once the handler object is destroyed.
 */
#include "EventLoopWait.h"
#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "TestPrinters.h"
#include "impl/JsonResponse.h"
#include "impl/SessionJsonRequestHandlers.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QJsonParseError>
#include <QPointer>

#include <gtest/gtest.h>

using namespace http_request_processor_impl;

namespace {

QByteArray sentBody(HttpResponse& response)
{
    // A response without a body device counts as an empty body, so a mismatch fails the comparison
    // instead of crashing.
    QIODevice* body = response.messageBody();
    return body == nullptr ? QByteArray() : body->readAll();
}

} // namespace

TEST(JsonHandlerBaseTest, EveryAnswerIsOneIndentedObjectWithItsStatus)
{
    QJsonParseError parseError;
    parseError.error = QJsonParseError::UnterminatedObject;
    struct Row {
        JsonResponse response;
        int status;
        QByteArray body;
    };
    // QJsonObject keeps its keys sorted, so "errorText" comes before "httpStatusCode" and "userId"
    // after it. An empty error text adds no "errorText" key, as the 500 row shows.
    const QList<Row> rows = {
        { JsonResponse(), 200, "{\n    \"httpStatusCode\": 200\n}\n" },
        { JsonResponse(QJsonObject { { "userId", 7 } }), 200,
            "{\n    \"httpStatusCode\": 200,\n    \"userId\": 7\n}\n" },
        { JsonResponse::badRequest("Wrong request path"), 400,
            "{\n    \"errorText\": \"Wrong request path\",\n    \"httpStatusCode\": 400\n}\n" },
        { JsonResponse::serverError(QString()), 500, "{\n    \"httpStatusCode\": 500\n}\n" },
        { JsonResponse(parseError), 400,
            "{\n    \"errorText\": \"JSON Parse Error: unterminated object\",\n    \"httpStatusCode\": 400\n}\n" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body.toStdString());
        EXPECT_EQ(row.response.isOk(), row.status == 200);
        HttpResponse response;
        row.response.writeTo(&response);
        EXPECT_EQ(response.statusCode().value(), row.status);
        EXPECT_EQ(sentBody(response), row.body);
    }
}

// A handler whose client is gone by the time it answers drops the answer and still goes.
TEST(JsonHandlerBaseTest, AnAnswerAfterTheConnectionIsGoneIsDropped)
{
    auto* context = new HttpRequestContext(
        nullptr, new HttpRequest(nullptr, HttpRequest::Get, QStringLiteral("/api/v1/status"), {}, {}, {}));
    auto* handler = new GetStatusJsonRequestHandler();
    // The guard turns null when the handler is destroyed, so it can be polled without touching a
    // dangling pointer.
    const QPointer<QObject> guard(handler);
    handler->init(5, QByteArray(), context, nullptr);
    // The context must go after init and before start, so that the handler starts with its
    // connection already gone.
    delete context;
    handler->start();
    EXPECT_TRUE(runUntil([&] {
        // Deferred deletions are delivered here explicitly, since plain event processing may leave
        // them pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    }));
}
