#pragma once

#include <QByteArray>

enum class FirstBytesVerdict { Http, Framed, Undecided };

// Whether the first bytes a client sent begin an HTTP request line: after any empty lines, a method
// token (of any name and letter case, so that the web API refuses what it cannot serve instead of
// the framed protocol holding it) followed by a space or tab, or as many token characters as are
// looked at. A
// byte that cannot belong there (the frame signature's colon, a control byte) means the framed
// protocol; fewer bytes than that leave the verdict open.
FirstBytesVerdict judgeFirstBytes(const QByteArray& firstBytes);

// How many leading bytes of a socket the decision looks at.
constexpr qint64 kHttpSniffLength = 8;
