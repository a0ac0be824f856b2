#pragma once

#include <QString>

// major.minor.patch.build, each a signed 32-bit number.
class Version {
public:
    Version() = default;
    Version(qint32 major, qint32 minor, qint32 patch, qint32 build);

    // One to four dot-separated integers; the null version and a critical line otherwise.
    static Version fromString(const QString& text);

    bool isNull() const { return m_isNull; }
    // Not major()/minor(): glibc's <sys/sysmacros.h> defines macros of those names.
    qint32 majorVersion() const { return m_major; }
    qint32 minorVersion() const { return m_minor; }
    qint32 patchVersion() const { return m_patch; }
    qint32 buildNumber() const { return m_build; }

    QString toString() const;
    QString toShortString() const;

private:
    bool m_isNull = true;
    qint32 m_major = 0;
    qint32 m_minor = 0;
    qint32 m_patch = 0;
    qint32 m_build = 0;
};
