#pragma once

#include <QByteArray>

// Whether the first bytes a client sent begin with an HTTP method name, compared byte for
// byte and case-sensitively. A name longer than what has arrived does not match.
bool startsWithHttpMethod(const QByteArray& firstBytes);

// How many leading bytes of a socket the decision looks at.
constexpr qint64 kHttpSniffLength = 8;
