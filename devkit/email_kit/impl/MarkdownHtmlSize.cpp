/*
 * Adds up how long the HTML of md4c's renderer would be, without writing any of it.
 * markdownHtmlSizeWithin() runs md_parse with callbacks that turn blocks, spans and pieces of text
 * into byte counts and pass them to add(), whose nonzero answer stops the parse once the limit is
 * passed. The state they share is one SizeCount, which md4c hands back as userData. The fixed
 * numbers are lengths of the renderer's tags and must change with them: a paragraph "Hi" counts 3
 * for its opening, 2 for the text and 5 for its closing with the line break, 10 in all.
 */
#include "MarkdownHtmlSize.h"

#include <md4c.h>

#include <algorithm>
#include <limits>
#include <string_view>

namespace email_kit_impl {

namespace {

// What a callback returns to have md_parse stop; md4c's own failures are -1.
constexpr int kStop = 1;

// The most a character reference becomes, escaped either way: two code points of four bytes (an
// ASCII one escaped for HTML takes fewer). Unknown ones stay as written.
constexpr char kLongestEntityText[] = "\xF0\x90\x80\x80\xF0\x90\x80\x80";
// What md4c puts for a NUL character: U+FFFD.
constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

struct SizeCount {
    qint64 size = 0;
    qint64 limit = 0;
};

// A piece is added whole before the check, so a total equal to the limit still passes, and after a
// stop the total is not the size of the whole text.
int add(void* userData, qint64 bytes)
{
    auto* count = static_cast<SizeCount*>(userData);
    count->size += bytes;
    return count->size > count->limit ? kStop : 0;
}

// In text and titles: & < > and " become references.
qint64 htmlEscapedSize(const MD_CHAR* text, MD_SIZE size)
{
    // Starts with one byte per character and adds what a reference takes beyond that: "a<b&c" has
    // 5 bytes and counts 5 + 3 + 4 = 12.
    qint64 result = size;
    for (MD_SIZE i = 0; i < size; ++i) {
        switch (text[i]) {
        case '&':
            result += 4;
            break;
        case '<':
        case '>':
            result += 3;
            break;
        case '"':
            result += 5;
            break;
        default:
            break;
        }
    }
    return result;
}

bool isUrlSafe(char character)
{
    // The ranges are spelled out because isalnum() depends on the C locale and is undefined for
    // negative char values. Bytes of non-ASCII characters match nothing here, so each is counted
    // as escaped.
    if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
        || (character >= '0' && character <= '9')) {
        return true;
    }
    static constexpr std::string_view kSafe = "-_.+!*(),%#@?=;:/$";
    return character != '\0' && kSafe.find(character) != std::string_view::npos;
}

// In link destinations: "&" becomes "&amp;", any other byte outside the safe ones "%XX".
qint64 urlEscapedSize(const MD_CHAR* text, MD_SIZE size)
{
    // "a b&" counts 1 + 3 + 1 + 5 = 10; a two-byte character such as "é" counts 6.
    qint64 result = 0;
    for (MD_SIZE i = 0; i < size; ++i) {
        result += text[i] == '&' ? 5 : (isUrlSafe(text[i]) ? 1 : 3);
    }
    return result;
}

using EscapedSize = qint64 (*)(const MD_CHAR*, MD_SIZE);

// Whether the reference is a known one is not looked up, so the longer of the two outcomes counts.
// In text "&amp;" gives the larger of 9 and 8; in a link destination it gives the larger of 9 and
// 24, the eight bytes taking three each.
qint64 entitySize(const MD_CHAR* text, MD_SIZE size, EscapedSize escapedSize)
{
    return std::max(escapedSize(text, size), escapedSize(kLongestEntityText, sizeof(kLongestEntityText) - 1));
}

// Piece i of an attribute runs from offset i to offset i + 1, and the offset equal to the
// attribute's size ends the list, which is why i + 1 can be read inside the loop. Pieces are
// counted by type because a NUL or a reference does not keep its written length.
qint64 attributeSize(const MD_ATTRIBUTE& attribute, EscapedSize escapedSize)
{
    qint64 result = 0;
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_CHAR* text = attribute.text + attribute.substr_offsets[i];
        const MD_SIZE size = attribute.substr_offsets[i + 1] - attribute.substr_offsets[i];
        switch (attribute.substr_types[i]) {
        case MD_TEXT_NULLCHAR:
            result += escapedSize(kReplacementCharacter, sizeof(kReplacementCharacter) - 1);
            break;
        case MD_TEXT_ENTITY:
            result += entitySize(text, size, escapedSize);
            break;
        default:
            result += escapedSize(text, size);
            break;
        }
    }
    return result;
}

// Zero has one digit too; 120 is divided twice and gives 3.
qint64 decimalDigits(unsigned value)
{
    qint64 digits = 1;
    for (; value >= 10; value /= 10) {
        ++digits;
    }
    return digits;
}

qint64 cellOpeningSize(const MD_BLOCK_TD_DETAIL* detail)
{
    // "<td" and the alignment's rest.
    switch (detail->align) {
    case MD_ALIGN_LEFT:
        return 3 + 14;
    case MD_ALIGN_CENTER:
        return 3 + 16;
    case MD_ALIGN_RIGHT:
        return 3 + 15;
    case MD_ALIGN_DEFAULT:
        break;
    }
    return 3 + 1;
}

// What `detail` points to depends on the block type, so each cast is valid only under its own
// case. Line breaks written after an opening tag are included.
qint64 blockOpeningSize(MD_BLOCKTYPE type, void* detail)
{
    switch (type) {
    case MD_BLOCK_DOC:
    case MD_BLOCK_HTML:
        return 0;
    case MD_BLOCK_QUOTE:
        return 13;
    case MD_BLOCK_UL:
        return 5;
    case MD_BLOCK_OL: {
        const unsigned start = static_cast<const MD_BLOCK_OL_DETAIL*>(detail)->start;
        // A list that starts at 1 gets no start attribute; one that starts at 10 takes 14 + 2 = 16
        // bytes.
        return start == 1 ? 5 : 14 + decimalDigits(start);
    }
    case MD_BLOCK_LI: {
        const auto* item = static_cast<const MD_BLOCK_LI_DETAIL*>(detail);
        if (!item->is_task) {
            return 4;
        }
        // The item's class and its disabled check box, checked or not.
        const bool isChecked = item->task_mark == 'x' || item->task_mark == 'X';
        // 91 bytes for an open task and 99 for a checked one; the last byte closes the check box's
        // tag.
        return 27 + 63 + (isChecked ? 8 : 0) + 1;
    }
    case MD_BLOCK_HR:
        return 5;
    case MD_BLOCK_H:
        return 4;
    case MD_BLOCK_CODE: {
        const auto* code = static_cast<const MD_BLOCK_CODE_DETAIL*>(detail);
        // A null text means no language and no class attribute, 11 bytes in all; "cpp" makes it 10
        // + 17 + 3 + 1 + 1 = 32.
        const qint64 language = code->lang.text == nullptr ? 0 : 17 + attributeSize(code->lang, htmlEscapedSize) + 1;
        return 10 + language + 1;
    }
    case MD_BLOCK_P:
        return 3;
    case MD_BLOCK_TABLE:
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY:
        return 8;
    case MD_BLOCK_TR:
        return 5;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
        return cellOpeningSize(static_cast<const MD_BLOCK_TD_DETAIL*>(detail));
    }
    return 0;
}

// The line break after a closing tag is included. A rule has no closing tag, so its opening
// already counted everything.
qint64 blockClosingSize(MD_BLOCKTYPE type)
{
    switch (type) {
    case MD_BLOCK_DOC:
    case MD_BLOCK_HTML:
    case MD_BLOCK_HR:
        return 0;
    case MD_BLOCK_QUOTE:
    case MD_BLOCK_CODE:
        return 14;
    case MD_BLOCK_P:
        return 5;
    case MD_BLOCK_TABLE:
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY:
        return 9;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
    case MD_BLOCK_LI:
    case MD_BLOCK_H:
    case MD_BLOCK_TR:
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
        return 6;
    }
    return 0;
}

// The 9 bytes begin with the quote that ends the attribute before the title, so callers add only
// what follows the title's text.
qint64 titleSize(const MD_ATTRIBUTE& title)
{
    // " title=\"" and the title.
    return title.text == nullptr ? 0 : 9 + attributeSize(title, htmlEscapedSize);
}

// Spans inside an image's text are left out of its alt attribute; they are counted all the same.
qint64 spanOpeningSize(MD_SPANTYPE type, void* detail)
{
    switch (type) {
    case MD_SPAN_EM:
        return 4;
    case MD_SPAN_STRONG:
        return 8;
    case MD_SPAN_U:
        return 3;
    case MD_SPAN_A: {
        const auto* link = static_cast<const MD_SPAN_A_DETAIL*>(detail);
        // A link to "/a" without a title takes 9 + 2 + 0 + 2 = 13 bytes.
        return 9 + attributeSize(link->href, urlEscapedSize) + titleSize(link->title) + 2;
    }
    case MD_SPAN_IMG:
        // The last 7 bytes end the source and open the alt attribute; the image's text then comes
        // through the text callback.
        return 10 + attributeSize(static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->src, urlEscapedSize) + 7;
    case MD_SPAN_CODE:
        return 6;
    case MD_SPAN_DEL:
        return 5;
    case MD_SPAN_LATEXMATH:
        return 12;
    case MD_SPAN_LATEXMATH_DISPLAY:
        return 27;
    case MD_SPAN_WIKILINK:
        return 25 + attributeSize(static_cast<const MD_SPAN_WIKILINK_DETAIL*>(detail)->target, htmlEscapedSize) + 2;
    }
    return 0;
}

qint64 spanClosingSize(MD_SPANTYPE type, void* detail)
{
    switch (type) {
    case MD_SPAN_EM:
        return 5;
    case MD_SPAN_STRONG:
        return 9;
    case MD_SPAN_U:
    case MD_SPAN_A:
        return 4;
    case MD_SPAN_IMG:
        // The title stands after the alt text in the tag, so it is counted when the span is left.
        return titleSize(static_cast<const MD_SPAN_IMG_DETAIL*>(detail)->title) + 2;
    case MD_SPAN_CODE:
        return 7;
    case MD_SPAN_DEL:
        return 6;
    case MD_SPAN_LATEXMATH:
    case MD_SPAN_LATEXMATH_DISPLAY:
    case MD_SPAN_WIKILINK:
        return 13;
    }
    return 0;
}

// Raw HTML is passed on unescaped and counts as it is; a NUL becomes three bytes.
qint64 textSize(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size)
{
    switch (type) {
    case MD_TEXT_NULLCHAR:
        return sizeof(kReplacementCharacter) - 1;
    case MD_TEXT_BR:
        return 5;
    case MD_TEXT_SOFTBR:
        return 1;
    case MD_TEXT_HTML:
        return size;
    case MD_TEXT_ENTITY:
        return entitySize(text, size, htmlEscapedSize);
    case MD_TEXT_NORMAL:
    case MD_TEXT_CODE:
    case MD_TEXT_LATEXMATH:
        break;
    }
    return htmlEscapedSize(text, size);
}

} // namespace

qint64 markdownHtmlSizeWithin(QByteArrayView markdown, qint64 limit)
{
    // MD_SIZE can be narrower than the view's size; without this check the cast below could cut
    // the length and only a part of the text would be counted.
    if (quint64(markdown.size()) > std::numeric_limits<MD_SIZE>::max()) {
        return -1;
    }
    SizeCount count { 0, limit };
    // Zeroed first, because md4c also reads fields that are not set here.
    MD_PARSER parser {};
    parser.flags = MD_DIALECT_GITHUB;
    // md4c takes plain function pointers, so the callbacks capture nothing and reach the count
    // through userData.
    parser.enter_block
        = [](MD_BLOCKTYPE type, void* detail, void* userData) { return add(userData, blockOpeningSize(type, detail)); };
    parser.leave_block = [](MD_BLOCKTYPE type, void*, void* userData) { return add(userData, blockClosingSize(type)); };
    parser.enter_span
        = [](MD_SPANTYPE type, void* detail, void* userData) { return add(userData, spanOpeningSize(type, detail)); };
    parser.leave_span
        = [](MD_SPANTYPE type, void* detail, void* userData) { return add(userData, spanClosingSize(type, detail)); };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* userData) {
        return add(userData, textSize(type, text, size));
    };
    const int result = md_parse(markdown.data(), MD_SIZE(markdown.size()), &parser, &count);
    // A stop by add() and a failure of md4c are both nonzero and give the same -1.
    return result == 0 ? count.size : -1;
}

} // namespace email_kit_impl
