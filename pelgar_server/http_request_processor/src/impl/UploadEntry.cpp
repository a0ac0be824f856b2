/*
 * Picks the file parts out of a multipart body and turns them into entries that carry a name, a
 * declared checksum and shared data. The error found so far is passed to the collecting step,
 * which yields nothing once it holds a failure. The bounds are checked in a separate pass over the
 * collected entries, so they apply only where the caller runs that pass too.
 */
#include "UploadEntry.h"

#include "HttpMultipartFormData.h"
#include "JsonResponse.h"
#include "UserValueBounds.h"

#include <QRegularExpression>

namespace http_request_processor_impl {

QString fileNameOfPart(const HttpMultipartFormPart& part)
{
    static const QRegularExpression pattern(
        QStringLiteral("filename\\s*=\\s*(?:\"([^\"]*)\"|([^;\\s]+))"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(part.headers().contentDisposition());
    if (!match.hasMatch()) {
        return QString();
    }
    const QString quoted = match.captured(1);
    // A group that took no part in the match is empty, so filename=a.txt falls through to the
    // second one. For filename="" both are empty, and isFilePart then takes the part for no file.
    return quoted.isEmpty() ? match.captured(2) : quoted;
}

bool isFilePart(const HttpMultipartFormPart& part)
{
    return !fileNameOfPart(part).isEmpty() && part.hasData();
}

UploadEntry uploadEntryOf(const HttpMultipartFormPart& part)
{
    const QString checksumHex = part.headers().value(QStringLiteral("Content-SHA1"));
    // Anything but hexadecimal digits is skipped, so "AB:cd" and "abcd" are the same checksum.
    const QByteArray checksum = checksumHex.isEmpty() ? QByteArray() : QByteArray::fromHex(checksumHex.toLatin1());
    return UploadEntry { fileNameOfPart(part), checksum, part.data() };
}

QList<UploadEntry> collectUploadEntries(const QList<HttpMultipartFormPart>& parts, const JsonResponse& error)
{
    QList<UploadEntry> entries;
    if (!error.isOk()) {
        return entries;
    }
    for (const HttpMultipartFormPart& part : parts) {
        if (isFilePart(part)) {
            entries.append(uploadEntryOf(part));
        }
    }
    return entries;
}

JsonResponse uploadEntriesRefusal(const QList<UploadEntry>& entries)
{
    for (const UploadEntry& entry : entries) {
        QString refusal = user_value_bounds::textRefusal(
            QStringLiteral("Attachment file name"), entry.fileName, user_value_bounds::kMaxShortTextLength);
        // The checksum is looked at only when the name fits, so an entry with both past their
        // bounds is refused for its name.
        if (refusal.isEmpty()) {
            refusal = user_value_bounds::bytesRefusal(
                QStringLiteral("Content-SHA1"), entry.checksum, user_value_bounds::kMaxAttachmentChecksumBytes);
        }
        if (!refusal.isEmpty()) {
            return JsonResponse::badRequest(refusal);
        }
    }
    return JsonResponse();
}

} // namespace http_request_processor_impl
