/*
 * Collects the status, headers and body of one answer and signals when it is ready. Both send()
 * overloads store the body first and emit responseReady afterwards, so a receiver finds the answer
 * already filled in. Bytes are wrapped in a read-only buffer, which lets messageBody() hand out a
 * device in either case.
 */
#include "HttpResponse.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFileDevice>
#include <QFileInfo>

HttpResponse::HttpResponse(QObject* parent)
    : QObject(parent)
{
    m_headers.set(QStringLiteral("Connection"), QStringLiteral("keep-alive"));
}

void HttpResponse::setContentType(const QString& contentType)
{
    m_headers.set(QStringLiteral("Content-Type"), contentType);
}

void HttpResponse::addCookie(const HttpCookie& cookie)
{
    m_headers.add(QStringLiteral("Set-Cookie"), cookie.toHeaderValue());
}

// Deletion waits for the event loop, but the pointer is cleared at once, so messageBody() no
// longer returns the closed device even if the next body is refused.
void HttpResponse::dropMessageBody()
{
    if (m_messageBody != nullptr) {
        m_messageBody->close();
        m_messageBody->deleteLater();
        m_messageBody = nullptr;
    }
}

void HttpResponse::setMessageBody(const QByteArray& body)
{
    dropMessageBody();
    // The buffer shares the caller's bytes: an answer kept for many requests is not copied for
    // each, and a fresh copy of a large body would cost a page fault per page written.
    auto* buffer = new QBuffer(this);
    buffer->setData(body);
    if (!buffer->open(QIODevice::ReadOnly)) {
        qCritical() << "Failed to open QBuffer for Read";
        buffer->deleteLater();
        return;
    }
    m_messageBody = buffer;
}

void HttpResponse::setMessageBody(QIODevice* body)
{
    if (body == nullptr) {
        return;
    }
    dropMessageBody();
    if (!body->isOpen()) {
        qCritical() << "Failed to set QIODevice for Read/Write";
        return;
    }
    body->setParent(this);
    m_messageBody = body;
    // Rewinds a device that the caller may already have read or written.
    body->seek(0);
    // The type is looked up now, so Content-Type must be set before the body for a file to get its
    // ETag.
    if (m_headers.contentType() == QLatin1String("application/octet-stream")) {
        if (auto* file = qobject_cast<QFileDevice*>(body)) {
            const QDateTime modified = QFileInfo(file->fileName()).lastModified();
            // The tag changes with the modification time, to the millisecond, without the file's
            // contents being read.
            const QByteArray tag = file->fileName().toLatin1() + modified.toString(Qt::ISODateWithMs).toLatin1();
            m_headers.set(QStringLiteral("ETag"),
                QString::fromLatin1(QCryptographicHash::hash(tag, QCryptographicHash::Sha1).toHex()));
        }
    }
}

void HttpResponse::send(const QByteArray& body)
{
    setMessageBody(body);
    emit responseReady();
}

void HttpResponse::send(QIODevice* body)
{
    if (body == nullptr) {
        return;
    }
    setMessageBody(body);
    emit responseReady();
}

QByteArray HttpResponse::statusLine() const
{
    return "HTTP/1.1 " + QByteArray::number(m_statusCode.value()) + ' ' + m_statusCode.reasonPhrase().toLatin1();
}
