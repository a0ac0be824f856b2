#pragma once

#include "MessageTesting.h"

#include "ResponseErrorCode.h"

#include <vector>

// What the message tables of the first series share beyond the common table rows.
namespace first_series_testing {

using namespace message_testing;

inline const ResponseError kGone(client_server_protocol::ResponseErrorCode::ClientError, QStringLiteral("Gone."));
inline const QString kGoneText
    = QStringLiteral("m_error=ResponseError[m_errorCode.name()=ClientError, m_errorText=Gone.]");

// The list of a body written by hand.
inline ArgList argsOf(const QByteArray& body)
{
    ArgList list;
    EXPECT_TRUE(ArgList::fromByteArray(body, &list));
    return list;
}

// The rows of responses that carry nothing but the outcome: a success, a refusal, and a
// list of the request id alone, which is no response.
inline std::vector<Case> outcomeCases(std::initializer_list<NetworkMessageType::Value> types)
{
    using namespace hand_built_items;
    std::vector<Case> cases;
    for (const NetworkMessageType::Value type : types) {
        const QString name = NetworkMessageType(type).name();
        cases.push_back(Case { "success", type, int32(5) + errorItem(), name + "[m_requestId=5, " + noError() + "]" });
        cases.push_back(
            Case { "refusal", type, int32(5) + errorItem(kGone), name + "[m_requestId=5, " + kGoneText + "]" });
        cases.push_back(Case { "request id alone", type, int32(5), {}, { "Wrong args: \"ArgList[Int32:5]\"" } });
    }
    return cases;
}

} // namespace first_series_testing
