/*
 * Supplies the table of names for the markup types, built on first use.
 */
#include "TextMarkupType.h"

const EnumerationTable& TextMarkupType::table()
{
    // A value added to the enum needs a row here too.
    static const EnumerationTable table("TextMarkupType",
        {
            { TextPlain, "TextPlain" },
            { TextHtml, "TextHtml" },
            { TextMarkdown, "TextMarkdown" },
            { TextCode, "TextCode" },
            { TextLatex, "TextLatex" },
        },
        TextPlain, EnumerationTable::kUnexpectedValue);
    return table;
}
