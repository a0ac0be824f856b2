// Any bytes as a directory server's stream: packets are cut from the buffer as the client cuts
// them and each is decoded; the buffer must shrink with every packet and never be read past.
// The same bytes are also read as the controls of a paged search's last message.
#include "LDAPMessage.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray buffer(reinterpret_cast<const char*>(data), qsizetype(size));
    for (;;) {
        const qsizetype before = buffer.size();
        bool isMalformed = false;
        const ldap_impl::LDAPPacket packet = ldap_impl::LDAPPacket::takeFromBuffer(buffer, &isMalformed);
        if (packet.isNull()) {
            break;
        }
        if (buffer.size() >= before) {
            std::fprintf(stderr, "ldap_message_fuzz: a packet was taken but the buffer did not shrink\n");
            std::abort();
        }
        ldap_impl::LDAPMessage::createFromByteArray(packet.content());
    }
    // The content alone, as a message body.
    const QByteArray whole(reinterpret_cast<const char*>(data), qsizetype(size));
    ldap_impl::LDAPMessage::createFromByteArray(whole);
    ldap_impl::LDAPUtils::pagedResultsCookie(whole);
    return 0;
}
