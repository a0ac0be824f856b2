#pragma once

#include "ResponseErrorCode.h"

#include <QByteArray>
#include <QString>

namespace client_server_protocol {

// Why a request failed, as a response carries it. It has no null state.
class ResponseError {
public:
    // NoError with an empty text.
    ResponseError() = default;
    // CommonError with the text: how a refusal is stated.
    explicit ResponseError(const QString& errorText);
    ResponseError(ResponseErrorCode errorCode, const QString& errorText);

    ResponseErrorCode errorCode() const { return m_errorCode; }
    QString errorText() const { return m_errorText; }
    bool isError() const { return !(m_errorCode == ResponseErrorCode::NoError); }

    // Empty for NoError (its text is not carried); otherwise an ArgList [Int8 code, String text].
    QByteArray toByteArray() const;
    // Never fails: bytes it cannot read give NoError after one critical line.
    static ResponseError fromByteArray(const QByteArray& bytes);

    QString toString() const;

    bool operator==(const ResponseError& other) const = default;

private:
    ResponseErrorCode m_errorCode;
    QString m_errorText;
};

} // namespace client_server_protocol
