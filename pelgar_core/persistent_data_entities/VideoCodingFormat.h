/*
 * Represents a video format as a small value type. A plain enumerator converts to it implicitly.
 */
#pragma once

#include "Enumeration.h"

class VideoCodingFormat : public Enumeration<VideoCodingFormat> {
public:
    enum Value : quint8 {
        Undefined = 0,
        H264 = 1,
        H265 = 2,
        VP9 = 3,
        AV1 = 4,
    };

    VideoCodingFormat(Value value)
        : Enumeration(value)
    {
    }

private:
    /* Lets the base class reach the private table(). */
    friend class Enumeration<VideoCodingFormat>;
    static const EnumerationTable& table();
};
