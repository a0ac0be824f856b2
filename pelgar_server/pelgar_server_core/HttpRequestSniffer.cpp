#include "HttpRequestSniffer.h"

#include <QList>

namespace {

const QList<QByteArray>& httpMethodNames()
{
    static const QList<QByteArray> names { "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE",
        "PATCH" };
    return names;
}

} // namespace

bool startsWithHttpMethod(const QByteArray& firstBytes)
{
    for (const QByteArray& name : httpMethodNames()) {
        if (firstBytes.startsWith(name)) {
            return true;
        }
    }
    return false;
}
