/*
 * Gives each session an id of 40 hex digits made from 20 random bytes, and announces its
 * destruction while the id can still be read.
 */
#include "HttpSession.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace {

QString newHttpSessionId()
{
    QByteArray bytes(20, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = static_cast<char>(QRandomGenerator::global()->generate() & 0xff);
    }
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

HttpSession::HttpSession(QObject* parent)
    : QObject(parent)
    , m_id(newHttpSessionId())
    , m_lastAccessTime(QDateTime::currentMSecsSinceEpoch())
{
}

HttpSession::~HttpSession()
{
    emit isAboutToBeDestroyed(this);
}
