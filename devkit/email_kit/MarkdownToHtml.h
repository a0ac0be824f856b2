#pragma once

#include <QString>

namespace email_kit {

// GitHub-flavoured Markdown rendered by md4c as an HTML fragment (each paragraph ends with
// "</p>" and a line break). A null text for an empty input or when md4c fails. Any thread.
QString markdownToHtml(const QString& markdown);

} // namespace email_kit
