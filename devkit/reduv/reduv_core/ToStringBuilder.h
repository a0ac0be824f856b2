#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QSize;

// Builds the one text form of every value class: ClassName[name=value, ...].
class ToStringBuilder {
public:
    explicit ToStringBuilder(const QString& className, const QString& nestedText = QString());

    ToStringBuilder& add(const QString& name, const QString& value);
    ToStringBuilder& add(const QString& name, const char* value);
    ToStringBuilder& add(const QString& name, bool value);
    ToStringBuilder& add(const QString& name, const QSize& value);
    ToStringBuilder& add(const QString& name, const QList<qint64>& value);

    QString toString() const;

    // The part between the first "[" and the final "]", or the text unchanged.
    static QString innerText(const QString& text);

private:
    QString m_className;
    QStringList m_pairs;
};
