// Any bytes as a test-data configuration: either refused with the parser's text, or read with
// every folder entry under the configuration's own folder.
#include "TestDataFillerConfig.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Aborts by hand rather than with assert, which a build with NDEBUG would drop. The abort is what
// makes libFuzzer report the input as a crash.
void checkTestDataFillerConfig(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "test_data_filler_config_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString baseDir = QStringLiteral("/config");
    TestDataFillerConfig config;
    QString errorText;
    if (!TestDataFillerConfig::fromJson(json, baseDir, &config, &errorText)) {
        // A refused input ends here, so config is looked at only after a successful read.
        checkTestDataFillerConfig(!errorText.isEmpty(), "a refusal without a reason");
        return 0;
    }
    for (const QStringList* dirs :
        { &config.charactersDirs(), &config.publicRoomNamesDirs(), &config.textsDirs(), &config.attachmentsDirs() }) {
        for (const QString& dir : *dirs) {
            // The slash belongs to the prefix: with "/config" alone, a sibling folder such as
            // "/config2/texts" would pass as one under the base.
            checkTestDataFillerConfig(dir.startsWith(baseDir + QLatin1Char('/')), "a folder outside the base");
        }
    }
    checkTestDataFillerConfig(config.toString().startsWith(QStringLiteral("TestDataFillerConfig[")), "text form");
    return 0;
}
