#pragma once

#include "LogRateLimiter.h"

#include <QList>
#include <QString>

#include <initializer_list>

struct EnumerationEntry {
    int number;
    const char* name;
};

// The numbers and names of one enumeration class, with its fallback and log texts; the
// shared logic behind every Enumeration's fromInt, name and values.
class EnumerationTable {
public:
    static constexpr const char* kUnexpectedIntValue = "Unexpected intValue:";
    static constexpr const char* kUnexpectedValue = "Unexpected value:";
    static constexpr const char* kUnexpectedMValue = "Unexpected m_value:";
    static constexpr const char* kUnhandledCase = "Unhandled case:";

    // Whether fromInt's log line carries the source location (file, line and function).
    enum class FromIntLocation { Logged, Omitted };

    // The class name places the log lines in the enumeration's own methods.
    EnumerationTable(const char* className, std::initializer_list<EnumerationEntry> entries, int fallback,
        const char* fromIntText, const char* nameText = kUnexpectedMValue,
        FromIntLocation fromIntLocation = FromIntLocation::Logged);

    bool contains(int number) const;
    // The number itself when defined; otherwise one critical line and the fallback.
    int fromInt(int number) const;
    // The same for a number that any client may send: a warning instead, and at most one a
    // second of the enumeration's such warnings, so that a client cannot fill the log.
    int fromClientInt(int number) const;
    // The listed name; otherwise one critical line (none when the name text is null) and
    // the number in decimal.
    QString name(int number) const;
    // Every defined number, ascending.
    const QList<int>& numbers() const { return m_numbers; }

private:
    void logCritical(const char* method, const char* text, int number, bool withLocation = true) const;

    const char* m_className;
    QList<EnumerationEntry> m_entries;
    QList<int> m_numbers;
    int m_fallback;
    const char* m_fromIntText;
    const char* m_nameText;
    FromIntLocation m_fromIntLocation;
    mutable LogRateLimiter m_clientLog;
};
