#pragma once

#include <QString>

// One decision of a permission watcher. Only denials carry a reason text; peers compare the
// texts, so they are kept exactly as written.
class Permission {
public:
    explicit Permission(bool isGranted = false, const QString& reasonText = QString());

    bool isGranted() const { return m_isGranted; }
    QString reasonText() const { return m_reasonText; }

    bool operator==(const Permission& other) const = default;

    static Permission granted() { return Permission(true); }
    static Permission denied(const QString& reasonText = QString()) { return Permission(false, reasonText); }

    QString toString() const;

private:
    bool m_isGranted;
    QString m_reasonText;
};
