#pragma once

#include <QByteArray>
#include <QString>

// The property record of a user picture; it has no members yet.
class UserPictureProperties {
public:
    // Always empty: what a picture's PROPERTIES column holds.
    QByteArray toByteArray() const { return QByteArray(); }
    QString toString() const;
};
