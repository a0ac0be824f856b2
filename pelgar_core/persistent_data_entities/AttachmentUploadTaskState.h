/*
 * Defines the states of an upload task, Active and Paused; there is none for a finished upload.
 */
#pragma once

#include "Enumeration.h"

class AttachmentUploadTaskState : public Enumeration<AttachmentUploadTaskState> {
public:
    enum Value : quint8 {
        Active = 1,
        Paused = 2,
    };

    AttachmentUploadTaskState(Value value)
        : Enumeration(value)
    {
    }

private:
    /* Lets the base class reach the private table(). */
    friend class Enumeration<AttachmentUploadTaskState>;
    static const EnumerationTable& table();
};
