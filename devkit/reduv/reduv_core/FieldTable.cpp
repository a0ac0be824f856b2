#include "FieldTable.h"

#include "LogRateLimiter.h"

#include <QDebug>

#include <utility>

QString ArgCursor::errorText() const
{
    if (!hasFailed()) {
        return QString();
    }
    return QStringLiteral("Cannot read %1 by index %2").arg(QLatin1String(m_failedTypeText)).arg(m_index);
}

namespace field_table_impl {

QString braceList(const QStringList& items, const QString& separator)
{
    return QLatin1Char('{') + items.join(separator) + QLatin1Char('}');
}

// Readers meet the bytes of any client: each reading place tells of its failures at most once an
// interval, the last with the count of the others.
void logReadFailure(FieldLog log, const std::source_location& where, const ArgList* list, const QString& readerError)
{
    static const char* const kNoList = "Cannot create ArgList from QByteArray";
    std::function<void(QDebug&)> fill;
    switch (log) {
    case FieldLog::WrongArgs:
        if (list) {
            fill = [text = list->toLogString()](QDebug& line) { line << "Wrong args:" << text; };
        } else {
            fill = [](QDebug& line) { line << kNoList; };
        }
        break;
    case FieldLog::ReaderError:
        fill = [text = list ? readerError : QString::fromLatin1(kNoList)](QDebug& line) { line << text; };
        break;
    case FieldLog::BareWrongArgs:
        fill = [](QDebug& line) { line << "Wrong args"; };
        break;
    case FieldLog::Silent:
        return;
    }
    LogRateLimiter::atPlace(where)->passLine(QtCriticalMsg, std::move(fill), where);
}

} // namespace field_table_impl
