#pragma once

#include "SmtpLine.h"

#include <QMap>
#include <QObject>
#include <QString>

namespace email_kit_impl {

class SmtpSocket;

// Takes a fresh connection from the greeting to an authenticated session: EHLO, STARTTLS when
// encryption is required, EHLO again, AUTH PLAIN or LOGIN. One per connection; does nothing after
// reaching an end state.
class SmtpSessionEstablisher : public QObject {
    Q_OBJECT

public:
    enum State : int {
        WaitingGreeting = 0,
        SendingEhlo = 1,
        WaitingEhloReply = 2,
        SendingStartTls = 3,
        WaitingStartTlsReply = 4,
        SendingAuthPlain = 5,
        SendingAuthLogin = 6,
        WaitingAuthLoginChallenge = 7,
        SendingAuthLoginUserName = 8,
        SendingAuthLoginPassword = 9,
        WaitingAuthReply = 10,
        SessionReady = 11,
        AuthFailed = 12,
        EncryptionUnavailable = 13,
        SessionFailed = 14,
    };
    Q_ENUM(State)

    explicit SmtpSessionEstablisher(SmtpSocket* socket);

    State state() const { return m_state; }

signals:
    void stateChanged();

public slots:
    void onNewSmtpLine(const email_kit_impl::SmtpLine& line);
    void setState(email_kit_impl::SmtpSessionEstablisher::State newState);

private:
    void writeLine(const QByteArray& line);
    void chooseAfterEhlo();
    void onAuthLoginChallenge(const SmtpLine& line);

    SmtpSocket* m_socket = nullptr;
    State m_state = WaitingGreeting;
    QMap<QString, QString> m_extensions;
};

} // namespace email_kit_impl
