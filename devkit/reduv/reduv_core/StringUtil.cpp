#include "StringUtil.h"

#include <QDebug>

#include <cmath>
#include <cstring>

namespace {

// Splits at "::", dropping empty parts; logs and gives an empty list on bad input.
QStringList classNameParts(const QString& fullMethodName)
{
    if (fullMethodName.isEmpty()) {
        qCritical() << "fullMethodName is empty";
        return {};
    }
    QStringList parts = fullMethodName.split(QStringLiteral("::"), Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        qCritical() << "Wrong fullMethodName:" << fullMethodName;
        return {};
    }
    return parts;
}

}  // namespace

QString StringUtil::fullClassNameFromFullMethodName(const QString& fullMethodName)
{
    QStringList parts = classNameParts(fullMethodName);
    if (parts.isEmpty()) {
        return QString();
    }
    parts.removeLast();
    return parts.join(QStringLiteral("::"));
}

QString StringUtil::shortClassNameFromFullMethodName(const QString& fullMethodName)
{
    const QStringList parts = classNameParts(fullMethodName);
    if (parts.isEmpty()) {
        return QString();
    }
    return parts.at(parts.size() - 2);
}

QString StringUtil::fullMethodNameFromSignature(const char* signature)
{
    if (signature == nullptr) {
        return QString();
    }
    const qsizetype length = qsizetype(std::strlen(signature));
    // The parameter list opens at the first "(" outside template arguments.
    qsizetype end = length;
    int depth = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char c = signature[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (c == '(' && depth <= 0) {
            end = i;
            break;
        }
    }
    // The return type ends at the last blank before it, outside template arguments.
    qsizetype begin = 0;
    depth = 0;
    for (qsizetype i = end - 1; i >= 0; --i) {
        const char c = signature[i];
        if (c == '>') {
            ++depth;
        } else if (c == '<') {
            --depth;
        } else if ((c == ' ' || c == '*' || c == '&') && depth <= 0) {
            begin = i + 1;
            break;
        }
    }
    return QString::fromUtf8(signature + begin, end - begin);
}

QStringList StringUtil::splitToLines(const QString& text)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalized.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
}

bool StringUtil::toInt64(const QString& text, qint64* output, int base)
{
    // Qt skips surrounding blanks; the whole text has to be the number.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace()) {
        return false;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, base);
    if (!ok) {
        return false;
    }
    *output = value;
    return true;
}

QString StringUtil::toGeneralString(double value)
{
    return QString::number(value, 'g', 6);
}

QString StringUtil::toPercentString(double part, double total)
{
    if (total == 0) {
        return QStringLiteral("00.00%");
    }
    const double scaled = part / total * 10000.0;
    const double rounded = scaled >= 0 ? scaled + 0.5 : scaled - 0.5;
    // Out of range of 32 bits the text is undefined; clamp rather than invoke undefined behaviour.
    const double clamped = std::isnan(rounded) ? 0.0 : std::fmax(std::fmin(rounded, 2147483647.0), -2147483648.0);
    const qint32 hundredths = qint32(clamped);
    QString text = toGeneralString(double(hundredths) / 100.0);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        text += QStringLiteral(".00%");
    } else if (dot == text.size() - 2) {
        text += QStringLiteral("0%");
    } else {
        text += QLatin1Char('%');
    }
    return text;
}
