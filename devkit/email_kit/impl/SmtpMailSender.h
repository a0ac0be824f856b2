#pragma once

#include "MailMessage.h"
#include "SmtpLine.h"

#include <QObject>

namespace email_kit_impl {

class SmtpSocket;

// Carries one mail through one transaction on a ready session: MAIL FROM, RCPT TO per recipient,
// DATA, the content and its final reply. Starts with RSET when the session's previous transaction
// failed. Does nothing after reaching Done or Failed.
class SmtpMailSender : public QObject {
    Q_OBJECT

public:
    enum State : int {
        Idle = 0,
        SendingMailFrom = 1,
        WaitingMailFromReply = 2,
        SendingRcptTo = 3,
        WaitingRcptToReply = 4,
        SendingData = 5,
        WaitingDataReply = 6,
        SendingContent = 7,
        WaitingContentReply = 8,
        Done = 9,
        Failed = 10,
        SendingReset = 11,
        WaitingResetReply = 12,
    };
    Q_ENUM(State)

    SmtpMailSender(SmtpSocket* socket, const MailQueueItem& item, bool resetsFirst, QObject* parent);

    State state() const { return m_state; }

signals:
    void stateChanged();

public slots:
    void onNewSmtpLine(const email_kit_impl::SmtpLine& line);
    void setState(email_kit_impl::SmtpMailSender::State newState);

private:
    SmtpSocket* m_socket = nullptr;
    State m_state = Idle;
    MailQueueItem m_item;
    int m_rcptIndex = 0;
};

} // namespace email_kit_impl
