/*
 * Checks a self-registration request, creates a verification code for it and mails the code over
 * SMTP, answering the client asynchronously. begin() arms a timer, then goes through the
 * preconditions, the length bounds, the address check and the rate limit; only a request that
 * passes them all gets a code and a mail. The outcome of the sending arrives later as a signal or
 * a time-out, so the handler has to outlive begin(). Every outcome, early or late, goes through
 * answer(), whose flag lets only the first one reach finalize().
 */
#include "EmailAddressVerificationDataPool.h"
#include "Engine.h"
#include "MailContent.h"
#include "MailSettings.h"
#include "PelgarServer.h"
#include "RequestHandlerOf.h"
#include "SendEmailAddressVerificationCodeRequest.h"
#include "SendEmailAddressVerificationCodeResponse.h"
#include "ServerPropertyEngine.h"
#include "SmtpClient.h"
#include "TcpConnection.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSelfRegistrationOptions.h"
#include "UserValueBounds.h"

#include <QTimer>

namespace network_message_processor_impl {

// Mails a self-registration code to the address a would-be user gave. Answers once: when the
// SMTP client reports, or after 15000 ms, whichever comes first.
class SendEmailAddressVerificationCodeRequestHandler
    : public RequestHandlerOf<client_server_protocol::SendEmailAddressVerificationCodeRequest,
          client_server_protocol::SendEmailAddressVerificationCodeResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;
    using Error = client_server_protocol::SendEmailAddressVerificationCodeError;

    static constexpr int kTimeoutMs = 15000;

protected:
    // Each early return has answered first. When send() accepts the mail, begin() ends with no
    // answer given, and one of the two callbacks supplies it.
    void begin() override
    {
        // Armed before any check, so that every path below is covered by it. With this object as
        // the context, Qt drops the callback if the handler is destroyed first.
        QTimer::singleShot(kTimeoutMs, this, [this] { onTimeout(); });
        const Error precondition = checkPreconditions();
        if (precondition != Error::NoError) {
            answer(precondition);
            return;
        }
        // Both are kept in memory until the code expires, and the address becomes the account's.
        const QString pastBound = valuePastBound();
        if (!pastBound.isEmpty()) {
            answer(Error::UnspecifiedError, pastBound);
            return;
        }
        const SmtpServerOptions options = engine()->serverPropertyEngine()->smtpServerOptions();
        const QString senderName
            = options.senderDisplayName().isEmpty() ? QStringLiteral("Pelgar Server") : options.senderDisplayName();
        const MailAddress sender(options.senderEmail(), senderName);
        const MailAddress recipient(request().emailAddress(), request().userName());
        // Before login anybody may send these texts: nothing that could become an SMTP command or a
        // header line is stored or sent.
        if (!email_kit::isSafeMailAddress(sender) || !email_kit::isSafeMailAddress(recipient)) {
            answer(Error::UnspecifiedError);
            return;
        }
        EmailAddressVerificationDataPool* pool = EmailAddressVerificationDataPool::instance(server());
        const TcpConnection* connection = tcpConnection();
        // Stands after the checks above, so requests they refuse are not put to the limiter, and
        // before create(), so a request over the limit makes no code. Without a connection a null
        // host address is passed.
        if (!pool->rateLimit().admit(request().emailAddress(), connectionId(),
                connection != nullptr ? connection->peerAddress() : QHostAddress())) {
            answer(Error::UnspecifiedError, QStringLiteral("Too many verification codes requested, try again later"));
            return;
        }
        const EmailAddressVerificationData data = pool->create(request().userName(), request().emailAddress());
        if (data.m_isNull) {
            answer(Error::UnspecifiedError);
            return;
        }
        const MailMessage mail(sender, { recipient }, QStringLiteral("Email Address Verification Code"),
            QStringLiteral("Your verification code is: ") + data.m_verificationCode, MailMessage::Plain);
        SmtpClient* client = SmtpClient::create(smtpClientConfig(options), QString(), this);
        // Connected before send(), so that a report emitted from inside send() is not missed.
        connect(client, &SmtpClient::mailMessageSendingFinished, this,
            [this](const QString&, SmtpClientError error) { onMailMessageSendingFinished(error); });
        // False is answered here at once; true leaves the answer to the signal or the timer.
        if (!client->send(mail, QString())) {
            answer(Error::UnspecifiedError);
        }
    }

private:
    // Returns the first failure only. The registration switches come before the user lookups, so
    // with registration off the client learns nothing about whether a name or address is taken.
    Error checkPreconditions() const
    {
        ServerPropertyEngine* properties = engine()->serverPropertyEngine();
        const UserSelfRegistrationOptions registration = properties->userSelfRegistrationOptions();
        if (!registration.isUserSelfRegistrationEnabled()) {
            return Error::UserSelfRegistrationDisabled;
        }
        if (!registration.isEmailVerificationRequired()) {
            return Error::EmailAddressVerificationDisabled;
        }
        UserEngine* users = engine()->userEngine();
        if (!users->userByUserName(request().userName()).isNull()) {
            return Error::UsernameIsAlreadyInUse;
        }
        if (!users->userByEmailAddress(request().emailAddress()).isNull()) {
            return Error::EmailAddressIsAlreadyInUse;
        }
        // begin() reads these options again to build the sender and the client, and relies on this
        // test to have ruled out null ones.
        if (properties->smtpServerOptions().isNull()) {
            return Error::InvalidSmtpServerOptions;
        }
        return Error::NoError;
    }

    // Returns an empty string when both values are within bounds. If both are too long, only the
    // refusal of the user name is reported.
    QString valuePastBound() const
    {
        const QString userName = user_value_bounds::textRefusal(
            QStringLiteral("User name"), request().userName(), user_value_bounds::kMaxShortTextLength);
        return !userName.isEmpty() ? userName
                                   : user_value_bounds::textRefusal(QStringLiteral("E-mail address"),
                                       request().emailAddress(), user_value_bounds::kMaxShortTextLength);
    }

    void onMailMessageSendingFinished(SmtpClientError error)
    {
        if (error == SmtpClientError::NoError) {
            answer(Error::NoError);
        } else {
            // The error value travels in the text, as the error code is the same for every SMTP
            // failure: a value of 5 gives "SmtpClient::ErrorCode: 5".
            answer(
                Error::EmailSendingError, QStringLiteral("SmtpClient::ErrorCode: ") + QString::number(error.value()));
        }
    }

    // A report after 14000 ms wins and this answer is dropped; one after 16000 ms comes too late,
    // as the client has already been told TimedOut.
    void onTimeout() { answer(Error::TimedOut); }

    // The first answer counts; the time-out and the client's report can both come.
    void answer(Error error, const QString& text = QString())
    {
        if (m_isAnswered) {
            return;
        }
        // Set before finalize(), so that a second answer arriving while it runs is already turned
        // away.
        m_isAnswered = true;
        finalize(reply(error, text));
    }

    bool m_isAnswered = false;
};
PELGAR_REGISTER_REQUEST_HANDLER(SendEmailAddressVerificationCodeRequest)

} // namespace network_message_processor_impl
