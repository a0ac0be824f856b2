/*
 * Drives the queue from three sides: send(), the end of a mail and the socket becoming ready all
 * lead to trySendNext(), which starts a sender only if the session is ready and none is at work.
 * The mail under way is held in m_currentItem, outside m_queue, for as long as m_sender is set;
 * discardSender() clears both together.
 */
#include "SmtpClientImpl.h"

#include "MailContent.h"
#include "SmtpMailSender.h"
#include "SmtpSocket.h"

#include <QDebug>

SmtpClient* SmtpClient::create(const SmtpClientConfig& config, const QString& session, QObject* parent)
{
    return new email_kit_impl::SmtpClientImpl(config, session, parent);
}

namespace email_kit_impl {

SmtpClientImpl::SmtpClientImpl(const SmtpClientConfig& config, const QString& session, QObject* parent)
    : SmtpClient(parent)
    , m_config(config)
    , m_session(session)
    , m_socket(new SmtpSocket(config, this))
{
    // Restored mails enter the queue before send() can be called, so they go out first. They wait
    // for the socket's first change to Ready.
    for (const MailQueueItem& item : restoreBackup(session)) {
        // A file edited by hand must not smuggle commands or header lines in either.
        if (email_kit::isSendableMailMessage(item.mailMessage)) {
            m_queue.append(item);
        }
    }
    connect(m_socket, &SmtpSocket::stateChanged, this, &SmtpClientImpl::onSocketStateChanged);
}

SmtpClientImpl::~SmtpClientImpl()
{
    writeBackup(m_session, m_queue);
    // No signal of the parts reaches a client that is going.
    if (m_sender != nullptr) {
        m_sender->disconnect(this);
    }
    m_socket->disconnect(this);
    delete m_socket;
}

// True means queued, not sent; the outcome comes with mailMessageSendingFinished().
bool SmtpClientImpl::send(const MailMessage& message, const QString& mailTag)
{
    if (message.isNull) {
        qWarning() << "Mail message is null";
        return false;
    }
    if (m_config.isNull) {
        qCritical() << "SMTP config is is null";
        return false;
    }
    if (!email_kit::isSendableMailMessage(message)) {
        qWarning() << "Mail message refused: no recipient, or an address or a name with characters that SMTP "
                      "commands and header lines cannot carry";
        return false;
    }
    m_queue.append(MailQueueItem(message, mailTag));
    trySendNext();
    return true;
}

void SmtpClientImpl::trySendNext()
{
    if (m_socket->state() != SmtpSocket::Ready || m_sender != nullptr || m_queue.isEmpty()) {
        return;
    }
    m_currentItem = m_queue.takeFirst();
    // The flag is handed to this sender and cleared, so that one failure causes one RSET.
    const bool resetsFirst = m_needsReset;
    m_needsReset = false;
    m_sender = new SmtpMailSender(m_socket, m_currentItem, resetsFirst, this);
    connect(m_sender, &SmtpMailSender::stateChanged, this, &SmtpClientImpl::onMailSenderStateChanged);
}

void SmtpClientImpl::discardSender()
{
    // It may be announcing its end right now: it does nothing more, and goes later.
    m_sender->disconnect(this);
    // The old sender lives on until the event loop deletes it; still connected, it would take the
    // replies meant for the next one.
    disconnect(m_socket, nullptr, m_sender, nullptr);
    m_sender->deleteLater();
    m_sender = nullptr;
    m_currentItem = MailQueueItem();
}

void SmtpClientImpl::onMailSenderStateChanged()
{
    const SmtpMailSender::State state = m_sender->state();
    if (state != SmtpMailSender::Done && state != SmtpMailSender::Failed) {
        return;
    }
    // Copied now because discardSender() empties m_currentItem.
    const QString tag = m_currentItem.mailTag;
    m_needsReset = state == SmtpMailSender::Failed;
    discardSender();
    // The sender is gone by now, so a receiver may call send() and start the next mail itself; the
    // call below then finds a sender and returns. That call still uses this object, so a receiver
    // must not delete it at once.
    emit mailMessageSendingFinished(
        tag, state == SmtpMailSender::Done ? SmtpClientError::NoError : SmtpClientError::SmtpServerError);
    trySendNext();
}

void SmtpClientImpl::onSocketStateChanged()
{
    if (m_socket->state() == SmtpSocket::Ready) {
        trySendNext();
        return;
    }
    // A new session has no open transaction to reset.
    m_needsReset = false;
    if (m_sender != nullptr) {
        if (m_sender->state() != SmtpMailSender::Done) {
            // Back to the front, so the order holds and the mail starts again from MAIL FROM. One
            // that is Done was accepted and would be sent twice.
            m_queue.prepend(m_currentItem);
        }
        discardSender();
    }
    const SmtpSocketError error = m_socket->lastError();
    if (error.isRetryable()) {
        return;
    }
    // The queue is emptied before the signals, so a mail that a receiver queues meanwhile is not
    // failed with the old ones.
    const QList<MailQueueItem> failed = std::exchange(m_queue, {});
    for (const MailQueueItem& item : failed) {
        emit mailMessageSendingFinished(item.mailTag, error.toSmtpClientError());
    }
}

} // namespace email_kit_impl
