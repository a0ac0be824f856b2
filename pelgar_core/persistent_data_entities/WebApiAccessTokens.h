#pragma once

#include "WebApiAccessToken.h"

#include <QHash>
#include <QMap>
#include <QString>

// Every user's web API token, at most one per user, found by user or by digest.
class WebApiAccessTokens {
public:
    // True, with the target replaced; false, logged, with the target untouched, when the
    // bytes cannot be read. Unreadable single tokens are skipped.
    static bool fromByteArray(const QByteArray& bytes, WebApiAccessTokens* tokens);
    // The empty set when the bytes cannot be read.
    static WebApiAccessTokens fromByteArray(const QByteArray& bytes);

    // Replaces the user's previous token, whose digest then no longer finds the user.
    void insert(const WebApiAccessToken& token);
    // Drops the user's token, whose digest then no longer finds the user; false when the user
    // had none.
    bool remove(qint64 userId);
    // -1 when no stored token has this digest.
    qint64 userIdByToken(const QByteArray& tokenHash) const;

    // One item per token, ascending by user id; empty bytes for the empty set.
    QByteArray toByteArray() const;
    // The count only: token contents never reach log files.
    QString toString() const;

private:
    QMap<qint64, WebApiAccessToken> m_userIdToTokenMap;
    QHash<QByteArray, qint64> m_userIdByTokenHash;
};
