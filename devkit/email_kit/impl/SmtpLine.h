#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

class QIODevice;

namespace email_kit_impl {

// One line of an SMTP reply.
struct SmtpLine {
    bool isValid = false;
    // The last line of its reply.
    bool isLast = false;
    int code = 0;
    QString keyword;
    QString text;
};

// The line without its CR LF; invalid for what a reply line cannot be: shorter than three
// characters, a code outside 200 to 599, a separator other than a blank or "-", or "-" followed
// by nothing.
SmtpLine parseSmtpLine(const QByteArray& line);

// Cuts the server's bytes into reply lines.
class SmtpLineReader : public QObject {
    Q_OBJECT

public:
    // Longer than any reply line a server has reason to send; a server that sends more without a
    // line end is not talking SMTP, and its bytes are not kept.
    static constexpr qint64 kMaxLineLength = 16384;

    SmtpLineReader(QIODevice* device, QObject* parent);

signals:
    void ready(email_kit_impl::SmtpLine line);
    void lineTooLong();

public slots:
    void onDeviceReadyRead();

private:
    QIODevice* m_device = nullptr;
};

} // namespace email_kit_impl

Q_DECLARE_METATYPE(email_kit_impl::SmtpLine)
