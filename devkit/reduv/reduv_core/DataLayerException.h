#pragma once

#include <QString>

#include <stdexcept>

// The one exception class of the server: a failed database operation.
class DataLayerException : public std::runtime_error {
public:
    // where: "Class::method:line"; what: the failure text (kept as UTF-8).
    DataLayerException(const QString& where, const QString& what);

    QString where() const { return m_where; }
    QString toString() const;

private:
    QString m_where;
};
