/*
 * Gives a code's table name, or its decimal digits without one.
 */
#include "ArgType.h"

QString ArgType::name() const
{
    const char* text = descriptor(m_value).name;
    return text != nullptr ? QString::fromLatin1(text) : QString::number(m_value);
}
