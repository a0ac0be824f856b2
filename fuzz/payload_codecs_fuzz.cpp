// The first byte picks a codec, the rest are its bytes: what reads must write bytes that
// read again and write the same bytes once more (the first writing may normalise: sort,
// drop repeats, fill defaults).
#include "AttachmentSerializer.h"
#include "NetworkMessageUtil.h"
#include "RoomSerializer.h"
#include "ServerHealthSerializer.h"
#include "SvcVideoFrameSerializer.h"
#include "TextMessageSerializer.h"
#include "UserPictureSerializer.h"
#include "UserSerializer.h"
#include "UserSessionInfoSerializer.h"
#include "UserToImportSerializer.h"
#include "VideoFrameSerializer.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using namespace client_server_protocol;
using namespace client_server_protocol_impl;

void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// The set writer as the responses without a cap use it.
struct UncappedTextMessages {
    // Gives the set the two static functions roundTrip calls, since its writer needs a second
    // argument that roundTrip does not pass.
    static bool fromByteArray(const QByteArray& bytes, TextMessageSet* set)
    {
        return TextMessageSerializer::fromByteArray(bytes, set);
    }
    static QByteArray toByteArray(const TextMessageSet& set)
    {
        // The largest int as the cap means that it cuts nothing off in practice.
        return TextMessageSerializer::toByteArray(set, std::numeric_limits<int>::max());
    }
};

// The type T selects the codec's overload, so one codec class can appear in the table with several
// value types.
template <typename Codec, typename T> void roundTrip(const QByteArray& bytes)
{
    // Value-initialised, so that plain number fields the reader leaves alone are zero and not
    // random, which would make the two writings differ.
    T value {};
    // Bytes the codec refuses are a normal outcome, not a finding.
    if (!Codec::fromByteArray(bytes, &value)) {
        return;
    }
    // The later writing is compared with this one, not with the input: if a codec drops repeats,
    // a, a, b is written as a, b, and only a, b has to come back unchanged.
    const QByteArray written = Codec::toByteArray(value);
    T again {};
    if (!Codec::fromByteArray(written, &again) || Codec::toByteArray(again) != written) {
        std::fprintf(stderr, "written bytes do not read back the same\n");
        std::abort();
    }
}

using RoundTrip = void (*)(const QByteArray&);
// The position in this table is what the first input byte selects, so inserting or reordering
// entries makes saved inputs reach other codecs; appending also changes the modulo.
const RoundTrip kRoundTrips[] = {
    &roundTrip<TextMessageSerializer, TextMessage>,
    &roundTrip<UncappedTextMessages, TextMessageSet>,
    &roundTrip<AttachmentSerializer, Attachment>,
    &roundTrip<AttachmentSerializer, AttachmentSet>,
    &roundTrip<ServerHealthSerializer, PelgarServerHealth>,
    &roundTrip<UserToImportSerializer, UserToImport>,
    &roundTrip<UserToImportSerializer, QList<UserToImport>>,
    &roundTrip<UserSessionInfoSerializer, UserSessionInfo>,
    &roundTrip<UserSessionInfoSerializer, UserSessionInfoList>,
    &roundTrip<UserSerializer, User>,
    &roundTrip<UserSerializer, QList<User>>,
    &roundTrip<RoomSerializer, Room>,
    &roundTrip<RoomSerializer, RoomSet>,
    &roundTrip<UserPictureSerializer, UserPicture>,
    &roundTrip<NetworkMessageUtil, QMap<qint64, QByteArray>>,
    &roundTrip<NetworkMessageUtil, QMap<qint64, qint64>>,
    &roundTrip<NetworkMessageUtil, QMap<qint64, PresenceStatus>>,
    &roundTrip<NetworkMessageUtil, EntityPage>,
    &roundTrip<NetworkMessageUtil, EntityPageList>,
    &roundTrip<NetworkMessageUtil, UserToRoomRelation>,
    &roundTrip<NetworkMessageUtil, QList<UserToRoomRelation>>,
    &roundTrip<NetworkMessageUtil, UsersToRoomsChart>,
    &roundTrip<SvcVideoFrameSerializer, SvcVideoFrame>,
    &roundTrip<VideoFrameSerializer, PelgarVideoFrame>,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A static initialiser runs once, so the handler is installed on the first input only.
    static const bool quiet = [] {
        qInstallMessageHandler(&ignoreMessages);
        return true;
    }();
    Q_UNUSED(quiet);
    // Without a first byte there is nothing to pick a codec with.
    if (size == 0) {
        return 0;
    }
    constexpr size_t kCount = sizeof(kRoundTrips) / sizeof(kRoundTrips[0]);
    // An input of one byte gives an empty payload, which the chosen codec still has to handle.
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    // The remainder keeps the index inside the table: with its 24 entries, byte 25 picks index 1,
    // the text message set.
    kRoundTrips[data[0] % kCount](bytes);
    return 0;
}
