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

} // namespace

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
    return methodNamePartsFromSignature(QString::fromUtf8(signature)).join(QStringLiteral("::"));
}

namespace {

bool isSignatureIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Index just past the bracket group that opens at `open`. Inside parentheses and square
// brackets "<" and ">" may be comparisons, so only template arguments count them.
qsizetype skipSignatureGroup(QStringView text, qsizetype open)
{
    QString stack;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool inParentheses = !stack.isEmpty() && (stack.back() == u'(' || stack.back() == u'[');
        if (c == u'(' || c == u'[' || c == u'{' || (c == u'<' && !inParentheses)) {
            stack.append(c);
            continue;
        }
        if (stack.isEmpty()) {
            break;
        }
        const bool closes = (c == u')' && stack.back() == u'(') || (c == u']' && stack.back() == u'[')
            || (c == u'}' && stack.back() == u'{') || (c == u'>' && stack.back() == u'<');
        if (closes) {
            stack.chop(1);
            if (stack.isEmpty()) {
                return i + 1;
            }
        }
    }
    return text.size();
}

// Index just past an operator's name that starts at `at` (the word "operator"): a symbol,
// "()" and "[]", or a conversion type, "new" and "delete" up to the parameter list.
qsizetype skipSignatureOperator(QStringView text, qsizetype at)
{
    static const QString symbols = QStringLiteral("+-*/%^&|~!=<>,");
    qsizetype i = at + 8;
    while (i < text.size() && text[i] == u' ') {
        ++i;
    }
    if (text.mid(i).startsWith(u"()") || text.mid(i).startsWith(u"[]")) {
        return i + 2;
    }
    if (i < text.size() && symbols.contains(text[i])) {
        while (i < text.size() && symbols.contains(text[i])) {
            ++i;
        }
        return i;
    }
    while (i < text.size() && text[i] != u'(') {
        i = text[i] == u'<' || text[i] == u'[' ? skipSignatureGroup(text, i) : i + 1;
    }
    return i;
}

bool startsSignatureOperator(QStringView text, qsizetype i)
{
    return text.mid(i).startsWith(u"operator") && (i == 0 || !isSignatureIdentifierChar(text[i - 1]))
        && (i + 8 >= text.size() || !isSignatureIdentifierChar(text[i + 8]));
}

// Index past the cv- and reference qualifiers that may follow a parameter list.
qsizetype skipSignatureQualifiers(QStringView text, qsizetype i)
{
    static const char16_t* const qualifiers[] = { u" const", u" volatile", u" &&", u" &", u" noexcept" };
    for (bool found = true; found;) {
        found = false;
        for (const char16_t* qualifier : qualifiers) {
            const QStringView word(qualifier);
            if (text.mid(i).startsWith(word)) {
                i += word.size();
                found = true;
            }
        }
    }
    return i;
}

bool isLambdaPart(const QString& part)
{
    // g++ writes "<lambda(int)>", clang "(lambda at file:line:column)" or "(anonymous class)",
    // the latter two followed by their "operator()".
    return part.startsWith(u"<lambda") || part.startsWith(u"(lambda") || part == u"(anonymous class)";
}

} // namespace

QStringList StringUtil::methodNamePartsFromSignature(QStringView signature)
{
    QStringList parts;
    QString current;
    const QStringView text = signature.trimmed();
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (startsSignatureOperator(text, i)) {
            const qsizetype end = skipSignatureOperator(text, i);
            current += text.mid(i, end - i);
            i = end;
        } else if (text.mid(i).startsWith(u"::")) {
            parts.append(current);
            current.clear();
            i += 2;
        } else if (text.mid(i).startsWith(u" [")) {
            // The template arguments that g++ and clang append: " [with T = int]".
            break;
        } else if (c == u' ' || c == u'*' || c == u'&') {
            // What stood so far was the return type or a specifier.
            parts.clear();
            current.clear();
            ++i;
        } else if (c == u'(') {
            const qsizetype end = skipSignatureGroup(text, i);
            const QStringView inside = text.mid(i + 1, qMax<qsizetype>(end - i - 2, 0)).trimmed();
            if (current.isEmpty() && (inside.startsWith(u'*') || inside.startsWith(u'&'))) {
                // A function returning a pointer to a function or an array: "void (* Foo::f(int))(int)".
                qsizetype start = 0;
                while (start < inside.size()
                    && (inside[start] == u'*' || inside[start] == u'&' || inside[start] == u' ')) {
                    ++start;
                }
                return methodNamePartsFromSignature(inside.mid(start));
            }
            if (current.isEmpty()) {
                // A name in parentheses, as clang's "(anonymous namespace)".
                current += text.mid(i, end - i);
                i = end;
                continue;
            }
            const qsizetype afterQualifiers = skipSignatureQualifiers(text, end);
            if (!text.mid(afterQualifiers).startsWith(u"::")) {
                // The function's own parameter list: the name is complete.
                break;
            }
            // The function that encloses a lambda or a local class.
            i = afterQualifiers;
        } else if (c == u'<' || c == u'[' || c == u'{') {
            const qsizetype end = skipSignatureGroup(text, i);
            current += text.mid(i, end - i);
            i = end;
        } else {
            current += c;
            ++i;
        }
    }
    parts.append(current);
    parts.removeAll(QString());
    for (;;) {
        if (!parts.isEmpty() && isLambdaPart(parts.last())) {
            parts.removeLast();
        } else if (parts.size() >= 2 && parts.last() == u"operator()" && isLambdaPart(parts.at(parts.size() - 2))) {
            parts.resize(parts.size() - 2);
        } else {
            break;
        }
    }
    return parts;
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
