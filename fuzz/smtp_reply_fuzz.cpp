// Whatever an SMTP server sends: cut into reply lines and parsed without a crash, with the
// lines' codes in range and no line longer than what came.
#include "SmtpLine.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const email_kit_impl::SmtpLine single = email_kit_impl::parseSmtpLine(bytes);
    if (single.isValid && (single.code < 200 || single.code > 599)) {
        std::fprintf(stderr, "smtp_reply_fuzz: code out of range\n");
        std::abort();
    }
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    email_kit_impl::SmtpLineReader reader(&device, nullptr);
    qsizetype textSize = 0;
    QObject::connect(&reader, &email_kit_impl::SmtpLineReader::ready, [&](const email_kit_impl::SmtpLine& line) {
        textSize += line.keyword.size() + line.text.size();
        if (!line.isValid || line.code < 200 || line.code > 599) {
            std::fprintf(stderr, "smtp_reply_fuzz: a bad line was emitted\n");
            std::abort();
        }
    });
    reader.onDeviceReadyRead();
    if (textSize > bytes.size()) {
        std::fprintf(stderr, "smtp_reply_fuzz: more text out than bytes in\n");
        std::abort();
    }
    return 0;
}
