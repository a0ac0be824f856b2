#include "TextMessageSet.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

TextMessageSet::TextMessageSet(const TextMessage& textMessage)
{
    m_records.append(textMessage);
}

QString TextMessageSet::toString() const
{
    ToStringBuilder builder(REDUV_SHORT_CLASS_NAME(TextMessageSet));
    for (const TextMessage& textMessage : m_records) {
        builder.add(QString(), textMessage.toString());
    }
    return builder.toString();
}
