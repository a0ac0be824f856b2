#pragma once

#include "Response.h"

#include <QMetaType>
#include <QSharedPointer>
#include <QString>

// What a request handled outside any connection gave: its response (may be null) and an
// error text.
struct RequestResult {
    QSharedPointer<client_server_protocol::Response> response;
    QString errorText;
};

Q_DECLARE_METATYPE(RequestResult)
