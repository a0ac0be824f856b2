/*
 * Answers lookups over a fixed set of numbered names. The constructor sorts the entries, and later
 * lookups are binary searches on a parallel list of numbers. An unlisted number is logged and
 * turned into the fallback, or into its own decimal text when a name was asked for. Numbers sent
 * by clients take a rate-limited warning path instead of the critical one.
 */
#include "EnumerationTable.h"

#include <QDebug>

#include <algorithm>

EnumerationTable::EnumerationTable(const char* className, std::initializer_list<EnumerationEntry> entries, int fallback,
    const char* fromIntText, const char* nameText, FromIntLocation fromIntLocation)
    : m_className(className)
    , m_entries(entries)
    , m_fallback(fallback)
    , m_fromIntText(fromIntText)
    , m_nameText(nameText)
    , m_fromIntLocation(fromIntLocation)
{
    // m_numbers is filled from the sorted entries, so one index means the same entry in both
    // lists; contains and name depend on this.
    std::sort(m_entries.begin(), m_entries.end(),
        [](const EnumerationEntry& a, const EnumerationEntry& b) { return a.number < b.number; });
    for (const EnumerationEntry& entry : std::as_const(m_entries)) {
        m_numbers.append(entry.number);
    }
}

bool EnumerationTable::contains(int number) const
{
    return std::binary_search(m_numbers.cbegin(), m_numbers.cend(), number);
}

int EnumerationTable::fromInt(int number) const
{
    if (contains(number)) {
        return number;
    }
    logCritical("fromInt", m_fromIntText, number, m_fromIntLocation == FromIntLocation::Logged);
    return m_fallback;
}

int EnumerationTable::fromClientInt(int number) const
{
    if (contains(number)) {
        return number;
    }
    // Readers of client input run on several threads, which the limiter allows.
    m_clientLog.pass([className = m_className, text = m_fromIntText, number](qint64 suppressed) {
        // The logger keeps only the pointer, so this array must outlive line, which writes its
        // message when destroyed.
        const QByteArray function = QByteArray(className) + "::fromInt";
        QDebug line = QMessageLogger(__FILE__, __LINE__, function.constData()).warning();
        line << text << number;
        LogRateLimiter::noteSuppressed(line, suppressed);
    });
    return m_fallback;
}

QString EnumerationTable::name(int number) const
{
    // With 1, 3 and 7 listed, a search for 5 stops at 7, hence the equality check.
    const auto it = std::lower_bound(m_numbers.cbegin(), m_numbers.cend(), number);
    if (it != m_numbers.cend() && *it == number) {
        return QString::fromLatin1(m_entries.at(it - m_numbers.cbegin()).name);
    }
    if (m_nameText) {
        logCritical("name", m_nameText, number);
    }
    return QString::number(number);
}

void EnumerationTable::logCritical(const char* method, const char* text, int number, bool withLocation) const
{
    if (!withLocation) {
        QMessageLogger().critical() << text << number;
        return;
    }
    const QByteArray function = QByteArray(m_className) + "::" + method;
    QMessageLogger(__FILE__, __LINE__, function.constData()).critical() << text << number;
}
