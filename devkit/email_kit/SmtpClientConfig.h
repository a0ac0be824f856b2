#pragma once

#include <QString>

// Where and how a client reaches its SMTP server.
struct SmtpClientConfig {
    enum ConnectionMode : int {
        // Plain TCP, upgraded with STARTTLS unless unencrypted sessions are allowed.
        Smtp = 0,
        // TLS from the first byte.
        Smtps = 1,
    };

    SmtpClientConfig() = default;
    SmtpClientConfig(const QString& serverHost, quint16 serverPort, const QString& userName, const QString& secret)
        : isNull(false)
        , host(serverHost)
        , port(serverPort)
        , user(userName)
        , password(secret)
    {
    }
    SmtpClientConfig(ConnectionMode connectionMode, const QString& serverHost, quint16 serverPort,
        const QString& userName, const QString& secret, bool allowsUnencrypted)
        : isNull(false)
        , mode(connectionMode)
        , host(serverHost)
        , port(serverPort)
        , user(userName)
        , password(secret)
        , isUnencryptedConnectionAllowed(allowsUnencrypted)
    {
    }

    bool isNull = true;
    ConnectionMode mode = Smtp;
    // Also the argument of EHLO.
    QString host;
    quint16 port = 0;
    QString user;
    QString password;
    // Authentication may then follow EHLO on a connection that is not encrypted.
    bool isUnencryptedConnectionAllowed = false;
};
