#include "FieldTable.h"

#include <QDebug>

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

void logReadFailure(FieldLog log, const std::source_location& where, const ArgList* list, const QString& readerError)
{
    static const char* const kNoList = "Cannot create ArgList from QByteArray";
    QMessageLogger logger(where.file_name(), int(where.line()), where.function_name());
    switch (log) {
    case FieldLog::WrongArgs:
        if (list) {
            logger.critical() << "Wrong args:" << list->toLogString();
        } else {
            logger.critical() << kNoList;
        }
        return;
    case FieldLog::ReaderError:
        logger.critical() << (list ? readerError : QString::fromLatin1(kNoList));
        return;
    case FieldLog::BareWrongArgs:
        logger.critical() << "Wrong args";
        return;
    case FieldLog::Silent:
        return;
    }
}

} // namespace field_table_impl
