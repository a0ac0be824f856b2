/*
 * Names the user whose picture was stored by id alone, without the image bytes.
 */
#pragma once

#include "EngineEvent.h"

// A user's picture was stored.
class UserPictureChangedEngineEvent : public EngineEvent {
public:
    explicit UserPictureChangedEngineEvent(qint64 userId);

    qint64 userId() const { return m_userId; }

    QString toString() const override;

private:
    qint64 m_userId;
};
