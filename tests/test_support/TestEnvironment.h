#pragma once

#include <QString>

// The per-process scratch folder of a test run. HOME and XDG_DATA_HOME point into it,
// so nothing a test does reaches the real home folder.
namespace test_support {

QString scratchRoot();

// A new empty folder under the scratch root.
QString makeScratchDir(const QString& prefix);

} // namespace test_support
