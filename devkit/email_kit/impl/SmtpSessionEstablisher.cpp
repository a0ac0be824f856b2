/*
 * Carries the SMTP dialogue from greeting to login as a state machine fed by reply lines.
 * onNewSmtpLine acts on the last line of a reply and calls setState with a Sending state; setState
 * writes the command and moves on to the matching Waiting state. After EHLO, chooseAfterEhlo picks
 * STARTTLS, which leads to a second EHLO, or authentication. End states write nothing and are
 * announced through stateChanged, on which SmtpSocket becomes Ready or fails.
 */
#include "SmtpSessionEstablisher.h"

#include "SmtpSocket.h"

#include <QDebug>
#include <QSslSocket>

namespace email_kit_impl {

// Needs socket->sslSocket() to be set already. With Smtps the handshake starts before any line is
// read, so the greeting itself arrives encrypted; the initial state WaitingGreeting suits both
// modes.
SmtpSessionEstablisher::SmtpSessionEstablisher(SmtpSocket* socket)
    : QObject(socket)
    , m_socket(socket)
{
    connect(socket, &SmtpSocket::newSmtpLine, this, &SmtpSessionEstablisher::onNewSmtpLine);
    const bool isSmtps = socket->config().mode == SmtpClientConfig::Smtps;
    qInfo().noquote() << "Starting" << (isSmtps ? "SMTPS" : "SMTP") << "session...";
    if (isSmtps) {
        qInfo() << "Starting client encryption...";
        socket->sslSocket()->startClientEncryption();
    }
}

// Goes past SmtpSocket::write, which drops bytes until the session is Ready.
void SmtpSessionEstablisher::writeLine(const QByteArray& line)
{
    m_socket->sslSocket()->write(line + "\r\n");
}

// A Sending state lasts only for this call: setState(SendingEhlo) leaves m_state at
// WaitingEhloReply before stateChanged is emitted, so listeners never see SendingEhlo.
void SmtpSessionEstablisher::setState(State newState)
{
    if (newState == m_state) {
        return;
    }
    m_state = newState;
    const SmtpClientConfig& config = m_socket->config();
    switch (newState) {
    case SendingEhlo:
        qInfo() << "Sending EHLO message...";
        // The EHLO after STARTTLS must not inherit extensions announced in clear text.
        m_extensions.clear();
        writeLine("EHLO " + config.host.toUtf8());
        m_state = WaitingEhloReply;
        break;
    case SendingStartTls:
        qInfo() << "Sending STARTTLS command...";
        writeLine("STARTTLS");
        m_state = WaitingStartTlsReply;
        break;
    case SendingAuthPlain:
        qInfo() << "Starting AUTH PLAIN...";
        // The encoded value is a zero byte, the user, a zero byte and the password: user "ann"
        // with password "pw" makes 7 bytes, or 12 base64 characters.
        writeLine("AUTH PLAIN " + ('\0' + config.user.toUtf8() + '\0' + config.password.toUtf8()).toBase64());
        m_state = WaitingAuthReply;
        break;
    case SendingAuthLogin:
        qInfo() << "Starting AUTH LOGIN...";
        writeLine("AUTH LOGIN");
        m_state = WaitingAuthLoginChallenge;
        break;
    case SendingAuthLoginUserName:
        qInfo() << "Sending AUTH LOGIN USERNAME credential";
        writeLine(config.user.toUtf8().toBase64());
        // Back to the challenge state, as the server still has to ask for the password; the
        // password is followed by the final verdict instead.
        m_state = WaitingAuthLoginChallenge;
        break;
    case SendingAuthLoginPassword:
        qInfo() << "Sending AUTH LOGIN PASSWORD credential";
        writeLine(config.password.toUtf8().toBase64());
        m_state = WaitingAuthReply;
        break;
    case SessionReady:
    case AuthFailed:
    case EncryptionUnavailable:
    case SessionFailed:
        break;
    default:
        // Waiting states are entered silently.
        return;
    }
    emit stateChanged();
}

void SmtpSessionEstablisher::onNewSmtpLine(const SmtpLine& line)
{
    // Stored before the isLast check because every line of the EHLO reply can name an extension. A
    // repeated keyword replaces the earlier text.
    if (m_state == WaitingEhloReply) {
        m_extensions.insert(line.keyword, line.text);
    }
    if (!line.isLast) {
        return;
    }
    switch (m_state) {
    case WaitingGreeting:
        if (line.code == 220) {
            setState(SendingEhlo);
        } else {
            qInfo() << "SMTP Server opening message failure, code:" << line.code;
            setState(SessionFailed);
        }
        break;
    case WaitingEhloReply:
        if (line.code == 250) {
            qInfo() << "SMTP EHLO success. Available extensions:" << m_extensions;
            chooseAfterEhlo();
        } else {
            qWarning() << "SMTP EHLO failed, code:" << line.code;
            setState(SessionFailed);
        }
        break;
    case WaitingStartTlsReply:
        if (line.code == 220 && m_socket->sslSocket()->bytesAvailable() > 0) {
            // Bytes sent before the handshake would be read as if they had come encrypted.
            qWarning() << "SMTP STARTTLS procedure failed, data followed the reply";
            setState(SessionFailed);
        } else if (line.code == 220) {
            qInfo() << "Starting client encryption...";
            // No second greeting follows STARTTLS, so the finished handshake triggers the next
            // EHLO in its place.
            connect(m_socket->sslSocket(), &QSslSocket::encrypted, this, [this] { setState(SendingEhlo); });
            m_state = WaitingGreeting;
            m_socket->sslSocket()->startClientEncryption();
        } else {
            qWarning() << "SMTP STARTTLS procedure failed, code:" << line.code;
            setState(SessionFailed);
        }
        break;
    case WaitingAuthLoginChallenge:
        onAuthLoginChallenge(line);
        break;
    case WaitingAuthReply:
        if (line.code == 235) {
            qInfo() << "SMTP session ready..";
            setState(SessionReady);
        } else {
            qWarning() << "SMTP AUTH procedure failed, code:" << line.code;
            setState(AuthFailed);
        }
        break;
    default:
        break;
    }
}

// The server sets the order of the credentials. Its prompt is base64 and is matched by prefix, so
// "Username:" is accepted with its colon.
void SmtpSessionEstablisher::onAuthLoginChallenge(const SmtpLine& line)
{
    if (line.code != 334) {
        qWarning() << "SMTP AUTH LOGIN procedure failed, code:" << line.code;
        setState(SessionFailed);
        return;
    }
    const QString challenge = QString::fromUtf8(QByteArray::fromBase64(line.keyword.toLatin1()));
    if (challenge.startsWith(QLatin1String("USERNAME"), Qt::CaseInsensitive)) {
        setState(SendingAuthLoginUserName);
    } else if (challenge.startsWith(QLatin1String("PASSWORD"), Qt::CaseInsensitive)) {
        setState(SendingAuthLoginPassword);
    } else {
        qWarning() << "SMTP AUTH LOGIN procedure failed, server requested unknown credential:" << challenge;
        setState(SessionFailed);
    }
}

// Runs after each successful EHLO. The second time isEncrypted() is true, which leads to
// authentication and not to another STARTTLS.
void SmtpSessionEstablisher::chooseAfterEhlo()
{
    const SmtpClientConfig& config = m_socket->config();
    if (config.mode == SmtpClientConfig::Smtps || config.isUnencryptedConnectionAllowed
        || m_socket->sslSocket()->isEncrypted()) {
        // Whole words are compared, so "plain login" offers PLAIN but "XPLAIN" does not. Without
        // an AUTH entry the list is empty and AUTH LOGIN is tried.
        const QStringList mechanisms
            = m_extensions.value(QStringLiteral("AUTH")).toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        setState(mechanisms.contains(QLatin1String("PLAIN")) ? SendingAuthPlain : SendingAuthLogin);
    } else if (m_extensions.contains(QStringLiteral("STARTTLS"))) {
        setState(SendingStartTls);
    } else {
        qWarning() << "SMTP Server doesn't support STARTTLS, but Client (config) requires encrypted connection";
        setState(EncryptionUnavailable);
    }
}

} // namespace email_kit_impl
