/*
 * Keeps the failure text as UTF-8 in the runtime_error base and the place beside it; toString()
 * joins both.
 */
#include "DataLayerException.h"

#include "StringUtil.h"

DataLayerException::DataLayerException(const QString& where, const QString& what)
    : std::runtime_error(what.toUtf8().toStdString())
    , m_where(where)
{
}

QString DataLayerException::toString() const
{
    return REDUV_SHORT_CLASS_NAME(DataLayerException) + QStringLiteral(" at ") + m_where + QStringLiteral(" - ")
        + QString::fromUtf8(what());
}
