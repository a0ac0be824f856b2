#include "HttpRequestSniffer.h"

#include <cstring>

namespace {

// RFC 9110's tchar.
bool isTokenCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

} // namespace

FirstBytesVerdict judgeFirstBytes(const QByteArray& firstBytes)
{
    // Empty lines before a request line are allowed (and ignored) by HTTP; no frame begins so.
    qsizetype start = 0;
    while (start < firstBytes.size() && start < kHttpSniffLength
        && (firstBytes.at(start) == '\r' || firstBytes.at(start) == '\n')) {
        ++start;
    }
    for (qsizetype i = start; i < firstBytes.size() && i < start + kHttpSniffLength; ++i) {
        const char c = firstBytes.at(i);
        // A tab after the method is no valid request line, but it is one the web API can refuse.
        if ((c == ' ' || c == '\t') && i > start) {
            return FirstBytesVerdict::Http;
        }
        if (!isTokenCharacter(c)) {
            return FirstBytesVerdict::Framed;
        }
    }
    return firstBytes.size() - start >= kHttpSniffLength ? FirstBytesVerdict::Http : FirstBytesVerdict::Undecided;
}
