/*
 * Names the user by id alone; nothing of the deleted picture travels with it.
 */
#pragma once

#include "EngineEvent.h"

// A user's picture was deleted.
class UserPictureDeletedEngineEvent : public EngineEvent {
public:
    explicit UserPictureDeletedEngineEvent(qint64 userId);

    qint64 userId() const { return m_userId; }

    QString toString() const override;

private:
    qint64 m_userId;
};
