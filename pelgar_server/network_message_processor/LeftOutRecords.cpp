/*
 * Turns the records an answer had to drop into a single rate-limited warning. Records are added
 * one by one while the answer is built; log then writes the first few with their sizes, the total
 * count and the byte limit. When nothing was dropped, nothing is logged.
 */
#include "LeftOutRecords.h"
#include "LogRateLimiter.h"

#include <QDebug>
#include <QStringList>

#include <utility>

namespace network_message_processor_impl {

namespace {

// The records named in one line; the count tells of the rest.
constexpr qsizetype kMaxNamedRecords = 16;

} // namespace

LeftOutRecords::LeftOutRecords(QString answerName, QString recordName)
    : m_answerName(std::move(answerName))
    , m_recordName(std::move(recordName))
{
}

void LeftOutRecords::log(qint64 limitBytes) const
{
    if (m_records.isEmpty()) {
        return;
    }
    QStringList named;
    for (qsizetype i = 0; i < m_records.size() && i < kMaxNamedRecords; ++i) {
        named.append(QStringLiteral("%1 (%2 bytes)").arg(m_records.at(i).id).arg(m_records.at(i).bytes));
    }
    // With 20 records, 16 are named, the list closes with "..." and the count still says 20.
    if (m_records.size() > kMaxNamedRecords) {
        named.append(QStringLiteral("..."));
    }
    REDUV_LIMITED_WARNING().noquote() << QStringLiteral(
        "%1 leaves out %2 %3(s) larger than the %4 bytes it carries: %5.")
                                             .arg(m_answerName)
                                             .arg(m_records.size())
                                             .arg(m_recordName)
                                             .arg(limitBytes)
                                             .arg(named.join(QStringLiteral(", ")));
}

} // namespace network_message_processor_impl
