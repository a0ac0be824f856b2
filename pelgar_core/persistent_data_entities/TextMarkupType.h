/*
 * Defines the markup kinds a text can have, as a one-byte enumeration.
 */
#pragma once

#include "Enumeration.h"

class TextMarkupType : public Enumeration<TextMarkupType> {
public:
    enum Value : quint8 {
        /* Numbering starts at 1, so zero is not a named value. */
        TextPlain = 1,
        TextHtml = 2,
        TextMarkdown = 3,
        TextCode = 4,
        TextLatex = 5,
    };

    TextMarkupType(Value value)
        : Enumeration(value)
    {
    }

private:
    friend class Enumeration<TextMarkupType>;
    static const EnumerationTable& table();
};
