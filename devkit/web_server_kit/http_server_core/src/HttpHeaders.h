#pragma once

#include "HttpHeader.h"

#include <QByteArray>
#include <QList>

// Header lines in the order given; names may repeat and are looked up ignoring letter case.
class HttpHeaders {
public:
    void set(const QString& name, const QString& value);
    void add(const QString& name, const QString& value);
    bool contains(const QString& name) const;
    // The first header of that name; a null text when there is none.
    QString value(const QString& name) const;
    void remove(const QString& name);

    // "name: value" CR LF per header, in Latin-1. Control characters are left out, so that a value
    // taken from a client (a file name, say) cannot end the line or the header block.
    QByteArray toByteArray() const;

    QString connection() const;
    QString contentDisposition() const;
    QString contentType() const;
    QString cookie() const;
    // -1 when missing or not a decimal number.
    qint64 contentLength() const;
    // Everything after the first "=" of a "multipart/form-data;" Content-Type; empty otherwise.
    QString multipartFormDataBoundary() const;
    bool isMultipartFormData() const;

    const QList<HttpHeader>& list() const { return m_headers; }
    qsizetype count() const { return m_headers.size(); }

private:
    QList<HttpHeader> m_headers;
};
