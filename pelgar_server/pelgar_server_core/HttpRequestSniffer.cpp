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
    for (qsizetype i = 0; i < firstBytes.size() && i < kHttpSniffLength; ++i) {
        const char c = firstBytes.at(i);
        if (c == ' ' && i > 0) {
            return FirstBytesVerdict::Http;
        }
        if (!isTokenCharacter(c)) {
            return FirstBytesVerdict::Framed;
        }
    }
    return firstBytes.size() >= kHttpSniffLength ? FirstBytesVerdict::Http : FirstBytesVerdict::Undecided;
}
