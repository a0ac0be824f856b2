/*
 * Takes one mail through an SMTP transaction as a state machine. setState() with a Sending state
 * writes one command and moves on to the matching Waiting state; onNewSmtpLine() judges the reply
 * and chooses the next step, until Done or Failed. Each step is announced by stateChanged(), and a
 * receiver then sees a Waiting state or an end.
 */
#include "SmtpMailSender.h"

#include "MailContent.h"
#include "SmtpSocket.h"

#include <QDebug>

namespace email_kit_impl {

SmtpMailSender::SmtpMailSender(SmtpSocket* socket, const MailQueueItem& item, bool resetsFirst, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_item(item)
{
    // Connected before the first command is written, so that its reply cannot be missed.
    connect(socket, &SmtpSocket::newSmtpLine, this, &SmtpMailSender::onNewSmtpLine);
    setState(resetsFirst ? SendingReset : SendingMailFrom);
}

void SmtpMailSender::setState(State newState)
{
    if (newState == m_state) {
        return;
    }
    m_state = newState;
    const MailMessage& message = m_item.mailMessage;
    switch (newState) {
    case SendingReset:
        m_socket->write("RSET\r\n");
        m_state = WaitingResetReply;
        break;
    case SendingMailFrom:
        m_socket->write(QStringLiteral("MAIL FROM: <%1>\r\n").arg(message.from.address).toLatin1());
        m_state = WaitingMailFromReply;
        break;
    case SendingRcptTo:
        // The index counts the recipients already named. With two, the first reply finds 1 < 2 and
        // names the next, the second finds 2 and goes on to DATA. at() needs at least one
        // recipient.
        m_socket->write(
            QStringLiteral("RCPT TO: <%1>\r\n").arg(message.recipients.at(m_rcptIndex++).address).toLatin1());
        m_state = WaitingRcptToReply;
        break;
    case SendingData:
        m_socket->write("DATA\r\n");
        m_state = WaitingDataReply;
        break;
    case SendingContent:
        m_socket->write(email_kit::composeMailContent(message).toUtf8());
        m_state = WaitingContentReply;
        break;
    case Done:
    case Failed:
        break;
    default:
        return;
    }
    emit stateChanged();
}

void SmtpMailSender::onNewSmtpLine(const SmtpLine& line)
{
    // Only the last line of a reply counts; otherwise a reply of several lines would advance
    // several steps.
    if (!line.isLast) {
        return;
    }
    switch (m_state) {
    case WaitingResetReply:
        if (line.code == 250) {
            setState(SendingMailFrom);
        } else {
            qInfo() << "SMTP Server RSET command failed, code:" << line.code;
            setState(Failed);
        }
        break;
    case WaitingMailFromReply:
        if (line.code == 250) {
            setState(SendingRcptTo);
        } else {
            qInfo() << "SMTP Server MAIL FROM command failed, code:" << line.code;
            setState(Failed);
        }
        break;
    case WaitingRcptToReply:
        // Each recipient must be accepted with 250 before DATA is sent; one refusal fails the
        // whole mail.
        if (line.code == 250) {
            setState(m_rcptIndex < m_item.mailMessage.recipients.size() ? SendingRcptTo : SendingData);
        } else {
            qInfo() << "SMTP Server RECEIPT TO command failed, code:" << line.code;
            setState(Failed);
        }
        break;
    case WaitingDataReply:
        // 354 asks for the content; the reply that accepts the mail comes only after it.
        if (line.code == 354) {
            setState(SendingContent);
        } else {
            qInfo() << "SMTP Server DATA command failed, code:" << line.code;
            setState(Failed);
        }
        break;
    case WaitingContentReply:
        if (line.code == 250) {
            setState(Done);
        } else {
            qInfo() << "SMTP Server CONTENT sending failed, code:" << line.code;
            setState(Failed);
        }
        break;
    default:
        break;
    }
}

} // namespace email_kit_impl
