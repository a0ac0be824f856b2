#pragma once

#include <QList>
#include <QSslError>
#include <QString>

// Names and texts of the TLS errors Qt reports, for log lines.
class SslErrorUtil {
public:
    SslErrorUtil() = delete;

    static QString sslErrorName(QSslError::SslError error);
    static QString toString(const QSslError& error);
    static QString toString(const QList<QSslError>& errors);
};
