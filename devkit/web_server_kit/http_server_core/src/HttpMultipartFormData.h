#pragma once

#include "HttpHeaders.h"

#include <QList>

#include <memory>

class QIODevice;

// One part of a multipart/form-data body. Its data is a temporary file shared by every copy of
// the part and removed with the last one.
class HttpMultipartFormPart {
public:
    const HttpHeaders& headers() const { return m_headers; }
    const QList<HttpHeader>& dispositionParameters() const { return m_dispositionParameters; }
    const std::shared_ptr<QIODevice>& data() const { return m_data; }

    void setHeaders(const HttpHeaders& headers) { m_headers = headers; }
    void setDispositionParameters(const QList<HttpHeader>& parameters) { m_dispositionParameters = parameters; }
    // Takes the device over; false when it cannot be positioned at its start.
    bool setData(QIODevice* device);
    // The device exists, is open and holds at least one byte.
    bool hasData() const;

private:
    HttpHeaders m_headers;
    QList<HttpHeader> m_dispositionParameters;
    std::shared_ptr<QIODevice> m_data;
};

class HttpMultipartFormData {
public:
    // Where parts are spooled; the system's temporary folder until set. Set once, before requests
    // are read: a server spools under its own storage folder, so that what a crash leaves there is
    // found and removed at its next start, and a stored upload can be linked rather than copied.
    static void setSpoolDirectory(const QString& directory);
    static QString spoolDirectory();

    // Why the parts of a body read whole were let go.
    enum class DataLoss {
        None,
        // No descriptor to spare for a part's file (see DescriptorReserve).
        NoDescriptor,
        // The spool's disk had no room left for a part.
        DiskFull,
        // Writing a part's file failed otherwise.
        WriteError,
    };

    const QString& boundary() const { return m_boundary; }
    const QList<HttpMultipartFormPart>& parts() const { return m_parts; }

    void setBoundary(const QString& boundary) { m_boundary = boundary; }
    void appendPart(const HttpMultipartFormPart& part) { m_parts.append(part); }
    // The body was read whole, but a part's data could not be kept: the parts are gone and the
    // request cannot be served now.
    bool isDataDropped() const { return m_dataLoss != DataLoss::None; }
    DataLoss dataLoss() const { return m_dataLoss; }
    // The system's text of the failure that lost the data; empty when there is none.
    const QString& dataLossText() const { return m_dataLossText; }
    void setDataDropped(DataLoss loss = DataLoss::NoDescriptor, const QString& text = QString())
    {
        m_dataLoss = loss;
        m_dataLossText = text;
    }

private:
    QString m_boundary;
    QList<HttpMultipartFormPart> m_parts;
    DataLoss m_dataLoss = DataLoss::None;
    QString m_dataLossText;
};
