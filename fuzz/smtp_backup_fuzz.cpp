// Any unsent-mail backup file: read without a crash, and what is read is written back to bytes
// that read the same mails again.
#include "MailContent.h"
#include "SmtpClientImpl.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Gives the input to parseBackup; when it is refused, the run ends once the list is seen to be
// empty. An accepted list goes through serializeBackup and parseBackup a second time, and the two
// lists are compared by their number of mails, not by content. Each mail of the first list that
// counts as sendable is then composed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<MailQueueItem> queue;
    if (!email_kit_impl::SmtpClientImpl::parseBackup(bytes, &queue)) {
        if (!queue.isEmpty()) {
            std::fprintf(stderr, "smtp_backup_fuzz: a failed read gave mails\n");
            std::abort();
        }
        return 0;
    }
    QList<MailQueueItem> again;
    if (!email_kit_impl::SmtpClientImpl::parseBackup(email_kit_impl::SmtpClientImpl::serializeBackup(queue), &again)
        || again.size() != queue.size()) {
        std::fprintf(stderr, "smtp_backup_fuzz: the mails read do not survive a round trip\n");
        std::abort();
    }
    for (const MailQueueItem& item : queue) {
        // SMTP ends a mail's data with a lone dot on its own line, hence the CRLF, dot, CRLF.
        // Mails that are not sendable are not composed.
        if (email_kit::isSendableMailMessage(item.mailMessage)
            && !email_kit::composeMailContent(item.mailMessage).endsWith(QLatin1String("\r\n.\r\n"))) {
            std::fprintf(stderr, "smtp_backup_fuzz: composed content without its end\n");
            std::abort();
        }
    }
    return 0;
}
