/*
 * Turns the bytes of an SMTP server into parsed reply lines. SmtpLineReader takes complete lines
 * from the device, parseSmtpLine() splits them, and only valid ones are announced.
 */
#include "SmtpLine.h"

#include <QIODevice>

namespace email_kit_impl {

// "250-SIZE 1000" gives code 250, keyword "SIZE", text "1000" and isLast false. The code may be
// set in an invalid result too, so isValid has to be checked first.
SmtpLine parseSmtpLine(const QByteArray& line)
{
    SmtpLine parsed;
    if (line.size() < 3) {
        return parsed;
    }
    bool isNumber = false;
    const int code = line.left(3).toInt(&isNumber);
    // toInt takes a sign or blanks; a code is three digits.
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (!isNumber || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]) || code < 200 || code > 599) {
        return parsed;
    }
    parsed.code = code;
    if (line.size() == 3) {
        parsed.isValid = true;
        parsed.isLast = true;
        return parsed;
    }
    const char separator = line[3];
    if (separator != ' ' && separator != '-') {
        return parsed;
    }
    qsizetype end = 4;
    // The cast keeps bytes above 127 from turning negative and becoming huge code points.
    while (end < line.size() && !QChar::isSpace(uchar(line[end]))) {
        ++end;
    }
    const QByteArray keyword = line.mid(4, end - 4);
    if (separator == '-' && keyword.isEmpty()) {
        return parsed;
    }
    parsed.isValid = true;
    parsed.isLast = separator == ' ';
    parsed.keyword = QString::fromLatin1(keyword);
    if (end + 1 < line.size()) {
        parsed.text = QString::fromLatin1(line.mid(end + 1));
    }
    return parsed;
}

SmtpLineReader::SmtpLineReader(QIODevice* device, QObject* parent)
    : QObject(parent)
    , m_device(device)
{
    connect(device, &QIODevice::readyRead, this, &SmtpLineReader::onDeviceReadyRead);
}

void SmtpLineReader::onDeviceReadyRead()
{
    // One readyRead can cover several lines. An unfinished line stays in the device until its rest
    // arrives.
    while (m_device->canReadLine()) {
        QByteArray line = m_device->readLine();
        line.chop(2);
        const SmtpLine parsed = parseSmtpLine(line);
        if (parsed.isValid) {
            emit ready(parsed);
        }
    }
    // What is left here has no line end yet.
    if (m_device->bytesAvailable() > kMaxLineLength) {
        emit lineTooLong();
    }
}

} // namespace email_kit_impl
