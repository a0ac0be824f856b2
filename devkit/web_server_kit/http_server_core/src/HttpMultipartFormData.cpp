/*
 * Manages the data device of a form part and the process-wide folder setting for spooled parts.
 */
#include "HttpMultipartFormData.h"

#include <QDir>
#include <QIODevice>

bool HttpMultipartFormPart::setData(QIODevice* device)
{
    // Ownership passes before the seek is tried, so the caller must not delete the device even
    // when this returns false.
    m_data.reset(device);
    return m_data != nullptr && m_data->seek(0);
}

bool HttpMultipartFormPart::hasData() const
{
    return m_data != nullptr && m_data->isOpen() && m_data->size() > 0;
}

namespace {

QString& spoolDirectoryValue()
{
    // Made on first use, so it does not depend on the order in which static objects are set up.
    static QString directory;
    return directory;
}

} // namespace

void HttpMultipartFormData::setSpoolDirectory(const QString& directory)
{
    spoolDirectoryValue() = directory;
}

QString HttpMultipartFormData::spoolDirectory()
{
    const QString& directory = spoolDirectoryValue();
    return directory.isEmpty() ? QDir::tempPath() : directory;
}
