/*
 * Reduces a list of pages to one SHA-1 and renders it as text.
 */
#include "EntityPageList.h"

#include "StringUtil.h"

#include <QCryptographicHash>

QByteArray EntityPageList::checksum() const
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const EntityPage& page : *this) {
        // The raw digest bytes are hashed, not their hex text, and page order affects the result.
        // An empty list gives the SHA-1 of no input.
        hash.addData(page.checksum());
    }
    return hash.result();
}

QString EntityPageList::toString() const
{
    QString text = REDUV_SHORT_CLASS_NAME(EntityPageList) + QLatin1Char('[');
    for (qsizetype i = 0; i < size(); ++i) {
        const EntityPage& page = at(i);
        if (i > 0) {
            text += QLatin1String(", ");
        }
        text += QLatin1Char('{') + QString::number(page.firstEntityId()) + QLatin1Char('-')
            + QString::number(page.lastEntityId()) + QLatin1Char(':') + QString::fromLatin1(page.checksum().toHex())
            + QLatin1Char('}');
    }
    return text + QLatin1Char(']');
}
