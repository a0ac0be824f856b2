/*
 * Defines the states of a download task, which, unlike an upload task, can also be Completed.
 */
#pragma once

#include "Enumeration.h"

class AttachmentDownloadTaskState : public Enumeration<AttachmentDownloadTaskState> {
public:
    enum Value : quint8 {
        Active = 1,
        Paused = 2,
        Completed = 3,
    };

    AttachmentDownloadTaskState(Value value)
        : Enumeration(value)
    {
    }

private:
    /* Lets the base class reach the private table(). */
    friend class Enumeration<AttachmentDownloadTaskState>;
    static const EnumerationTable& table();
};
