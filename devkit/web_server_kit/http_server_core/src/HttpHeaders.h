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
    // Gives the first header of that name the value where it stands and removes the others of
    // that name; appends the header when there is none.
    void replace(const QString& name, const QString& value);

    // "name: value" CR LF per header, in Latin-1. Control characters are left out, so that a value
    // taken from a client (a file name, say) cannot end the line or the header block.
    QByteArray toByteArray() const;

    QString connection() const;
    QString contentDisposition() const;
    QString contentType() const;
    QString cookie() const;
    // -1 when missing or not a decimal number.
    qint64 contentLength() const;
    // The body length that every Content-Length header declares alike (-1 without one); false
    // when one is not a decimal count or two differ, which leaves the message's end in doubt.
    bool declaredContentLength(qint64* length) const;
    // The boundary parameter of a "multipart/form-data" Content-Type, its name in any letter case
    // and its value a token or a quoted string; empty when there is none or it is no valid boundary.
    QString multipartFormDataBoundary() const;
    bool isMultipartFormData() const;

    const QList<HttpHeader>& list() const { return m_headers; }
    qsizetype count() const { return m_headers.size(); }

private:
    QList<HttpHeader> m_headers;
};
