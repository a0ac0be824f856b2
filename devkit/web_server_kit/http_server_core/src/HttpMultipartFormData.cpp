#include "HttpMultipartFormData.h"

#include <QIODevice>

bool HttpMultipartFormPart::setData(QIODevice* device)
{
    m_data.reset(device);
    return m_data != nullptr && m_data->seek(0);
}

bool HttpMultipartFormPart::hasData() const
{
    return m_data != nullptr && m_data->isOpen() && m_data->size() > 0;
}
