/*
 * Collects names and values as alternating entries of one flat list, then joins them into a single
 * bracketed text. The add overloads turn their value into text and pass it to the QString one,
 * which keeps the pairs aligned.
 */
#include "ToStringBuilder.h"

#include <QSize>

ToStringBuilder::ToStringBuilder(const QString& className, const QString& nestedText)
    : m_className(className)
{
    // The empty name makes toString leave out "=": "Base[a=1]" followed by b=2 in Foo gives
    // "Foo[a=1, b=2]".
    if (!nestedText.isEmpty()) {
        m_pairs << QString() << innerText(nestedText);
    }
}

ToStringBuilder& ToStringBuilder::add(const QString& name, const QString& value)
{
    static const QString kSuffix = QStringLiteral(".toString()");
    m_pairs << (name.endsWith(kSuffix) ? name.chopped(kSuffix.size()) : name) << value;
    return *this;
}

// Without this overload a string literal would convert to bool, not to QString.
ToStringBuilder& ToStringBuilder::add(const QString& name, const char* value)
{
    return add(name, QString::fromUtf8(value));
}

ToStringBuilder& ToStringBuilder::add(const QString& name, bool value)
{
    return add(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

ToStringBuilder& ToStringBuilder::add(const QString& name, const QSize& value)
{
    return add(name, QStringLiteral("QSize[%1x%2]").arg(value.width()).arg(value.height()));
}

ToStringBuilder& ToStringBuilder::add(const QString& name, const QList<qint64>& value)
{
    QString text = QStringLiteral("{");
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (i > 0) {
            text += QLatin1Char(',');
        }
        text += QString::number(value.at(i));
    }
    text += QLatin1Char('}');
    return add(name, text);
}

QString ToStringBuilder::toString() const
{
    qsizetype first = 0;
    // Only the first pair is tested, so m_isNull has to be added first, and nested text switches
    // the test off.
    if (!m_pairs.isEmpty() && m_pairs.at(0) == QLatin1String("m_isNull")) {
        if (m_pairs.at(1) == QLatin1String("true")) {
            return m_className + QStringLiteral("[Null]");
        }
        first = 2;
    }
    QString body;
    for (qsizetype i = first; i + 1 < m_pairs.size(); i += 2) {
        // Testing the body, not the index, avoids a leading comma after a nested "Base[]".
        if (!body.isEmpty()) {
            body += QStringLiteral(", ");
        }
        if (!m_pairs.at(i).isEmpty()) {
            body += m_pairs.at(i) + QLatin1Char('=');
        }
        body += m_pairs.at(i + 1);
    }
    return m_className + QLatin1Char('[') + body + QLatin1Char(']');
}

QString ToStringBuilder::innerText(const QString& text)
{
    const qsizetype open = text.indexOf(QLatin1Char('['));
    if (open <= 0 || !text.endsWith(QLatin1Char(']'))) {
        return text;
    }
    // "Foo[a=1]" has 8 characters and open is 3, so 3 characters from index 4 give "a=1".
    return text.mid(open + 1, text.size() - open - 2);
}
