#include "Engine.h"
#include "MailSettings.h"
#include "PelgarServer.h"
#include "RequestHandlerOf.h"
#include "SendTestEmailRequest.h"
#include "SendTestEmailResponse.h"
#include "ServerPropertyEngine.h"
#include "SmtpClient.h"

#include <QTimer>

namespace network_message_processor_impl {

// Lets an administrator see whether the SMTP options work: a fixed mail to an address of their
// choice, answered with the error text of the SMTP client (empty on success). A client that
// keeps retrying a server it cannot reach never reports, so the answer comes after 30 s at the
// latest, with the connection error's text.
class SendTestEmailRequestHandler : public RequestHandlerOf<client_server_protocol::SendTestEmailRequest,
                                        client_server_protocol::SendTestEmailResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    static constexpr int kTimeoutMs = 30000;

protected:
    void begin() override
    {
        const SmtpServerOptions options = engine()->serverPropertyEngine()->smtpServerOptions();
        const QString recipient = request().recipientEmailAddress();
        const MailMessage mail(MailAddress(options.senderEmail(), options.senderDisplayName()),
            { MailAddress(recipient, recipient) }, QStringLiteral("Test Email from Pelgar server"),
            QStringLiteral("If you receive this message, it means that SMTP for Pelgar server settings are correct."),
            MailMessage::Plain);
        SmtpClient* client = SmtpClient::create(smtpClientConfig(options), QString(), this);
        connect(client, &SmtpClient::mailMessageSendingFinished, this,
            [this](const QString&, SmtpClientError error) { answer(error.text()); });
        if (!client->send(mail, QString())) {
            answer(QStringLiteral("SmtpClient::send failed"));
            return;
        }
        QTimer::singleShot(
            kTimeoutMs, this, [this] { answer(SmtpClientError(SmtpClientError::ConnectionError).text()); });
    }

private:
    void answer(const QString& errorText)
    {
        if (m_isAnswered) {
            return;
        }
        m_isAnswered = true;
        finalize(reply(errorText));
    }

    bool m_isAnswered = false;
};
PELGAR_REGISTER_REQUEST_HANDLER(SendTestEmailRequest)

} // namespace network_message_processor_impl
