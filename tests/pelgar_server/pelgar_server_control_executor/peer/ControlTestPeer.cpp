/*
 * Runs a Python script as a TLS server in a child process and makes the certificate files it is
 * started with. Requests go to the script's standard input and events come back on its standard
 * output, both as one JSON object per line. onOutput() collects the events in m_events, and the
 * counting and waiting methods work on that list, so nothing new shows up until the event loop
 * runs. port() has to be called before a client can connect, because the constructor doesn't wait
 * for the script to listen.
 */
#include "ControlTestPeer.h"

#include "EventLoopWait.h"
#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

// True only if the file could be opened and the callback returned 1, which is how OpenSSL's PEM
// writers report success. BIO_free also closes the file.
bool writePem(const QString& path, const std::function<int(BIO*)>& write)
{
    BIO* bio = BIO_new_file(path.toLocal8Bit().constData(), "w");
    if (bio == nullptr) {
        return false;
    }
    const bool written = write(bio) == 1;
    BIO_free(bio);
    return written;
}

QString handshakeName(ControlTestPeer::Handshake handshake)
{
    switch (handshake) {
    case ControlTestPeer::Handshake::Silent:
        return QStringLiteral("silent");
    case ControlTestPeer::Handshake::Drip:
        return QStringLiteral("drip");
    case ControlTestPeer::Handshake::Normal:
        break;
    }
    return QStringLiteral("normal");
}

} // namespace

// On failure both paths stay empty and a test failure is recorded, so the caller gets a result
// either way. Offsets of -7200 and -3600, for example, give a certificate that ran out an hour
// ago.
TestCertificate makeSelfSignedCertificate(const QString& commonName, long validFromSec, long validToSec)
{
    TestCertificate made;
    EVP_PKEY* key = EVP_EC_gen("prime256v1");
    X509* certificate = X509_new();
    const QByteArray name = commonName.toUtf8();
    // This points into the certificate: the name entry added below lands there directly, and the
    // pointer must not be freed.
    X509_NAME* subject = X509_get_subject_name(certificate);
    // The chain stops at the first step that fails. The version field counts from zero, so 2 means
    // X.509 v3. Using the subject as issuer and signing with the certificate's own key makes it
    // self-signed. X509_sign returns the signature's size, hence the test for more than 0 instead
    // of 1.
    const bool built = key != nullptr && X509_set_version(certificate, 2) == 1
        && ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1) == 1
        && X509_gmtime_adj(X509_getm_notBefore(certificate), validFromSec) != nullptr
        && X509_gmtime_adj(X509_getm_notAfter(certificate), validToSec) != nullptr
        && X509_set_pubkey(certificate, key) == 1
        && X509_NAME_add_entry_by_txt(
               subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.constData()), -1, -1, 0)
            == 1
        && X509_set_issuer_name(certificate, subject) == 1 && X509_sign(certificate, key, EVP_sha256()) > 0;
    const QString dir = test_support::makeScratchDir(QStringLiteral("control-certificate"));
    if (built
        && writePem(
            dir + QStringLiteral("/certificate.pem"), [&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); })
        && writePem(dir + QStringLiteral("/key.pem"),
            [&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); })) {
        made.certificatePath = dir + QStringLiteral("/certificate.pem");
        made.keyPath = dir + QStringLiteral("/key.pem");
    } else {
        ADD_FAILURE() << "cannot make a test certificate";
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
}

// Without Python the process is never started: port() then gives 0 and kill() has nothing to do.
ControlTestPeer::ControlTestPeer(const TestCertificate& certificate, quint16 port, Handshake handshake)
    : m_process(std::make_unique<QProcess>())
{
    // The distribution's own Python, as `command -p python3` finds it.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), { "/usr/bin", "/bin" });
    if (python.isEmpty()) {
        ADD_FAILURE() << "no python3 in /usr/bin or /bin";
        return;
    }
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { onOutput(); });
    // The script's error output goes to the test's own, which leaves standard output to the event
    // lines that onOutput() parses.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(python,
        { QStringLiteral(CONTROL_TEST_PEER_SCRIPT), QStringLiteral("--cert"), certificate.certificatePath,
            QStringLiteral("--key"), certificate.keyPath, QStringLiteral("--port"), QString::number(port),
            QStringLiteral("--handshake"), handshakeName(handshake) });
}

ControlTestPeer::~ControlTestPeer()
{
    // This must happen while the members still exist. m_process is declared first and so destroyed
    // last, and output arriving by then would reach onOutput() after m_pending and m_events are
    // gone.
    kill();
}

quint16 ControlTestPeer::port()
{
    // The check for a stopped process ends the wait early when the script dies at start, instead
    // of using up the whole timeout.
    if (m_port == 0
        && !runUntil([this] { return m_port != 0 || m_process->state() == QProcess::NotRunning; }, kGenerousWaitMs)) {
        ADD_FAILURE() << "the control peer did not start";
    }
    return m_port;
}

void ControlTestPeer::kill()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(kGenerousWaitMs);
    }
}

int ControlTestPeer::count(const QString& event) const
{
    int count = 0;
    for (const QJsonObject& object : m_events) {
        count += object.value(QLatin1String("event")).toString() == event ? 1 : 0;
    }
    return count;
}

QList<QJsonObject> ControlTestPeer::frames(int type) const
{
    QList<QJsonObject> frames;
    for (const QJsonObject& object : m_events) {
        if (object.value(QLatin1String("event")).toString() == QLatin1String("frame")
            && object.value(QLatin1String("type")).toInt() == type) {
            frames.append(object);
        }
    }
    return frames;
}

// Events are never removed, so the count is a total since the start. After one matching event,
// waiting for the next one takes a count of 2; a count of 1 is met at once.
bool ControlTestPeer::waitForCount(const QString& event, int count, int timeoutMs)
{
    return runUntil([&] { return this->count(event) >= count; }, timeoutMs);
}

bool ControlTestPeer::waitForFrames(int type, int count, int timeoutMs)
{
    return runUntil([&] { return frames(type).size() >= count; }, timeoutMs);
}

void ControlTestPeer::send(const QJsonArray& frames, const QByteArray& prefix, const QByteArray& suffix)
{
    // JSON text can't carry arbitrary bytes, so the raw ones travel as hex: the bytes 0x00 0xff
    // become "00ff".
    command(QJsonObject { { "op", "send" }, { "frames", frames }, { "prefix", QString::fromLatin1(prefix.toHex()) },
        { "suffix", QString::fromLatin1(suffix.toHex()) } });
}

void ControlTestPeer::flood(const QJsonObject& frame, int count)
{
    command(QJsonObject { { "op", "flood" }, { "frames", QJsonArray { frame } }, { "count", count } });
}

void ControlTestPeer::setHandshake(Handshake handshake)
{
    command(QJsonObject { { "op", "handshake" }, { "mode", handshakeName(handshake) } });
}

void ControlTestPeer::setAnsweringPings(bool isAnswering)
{
    command(QJsonObject { { "op", "answer_pings" }, { "on", isAnswering } });
}

void PrintTo(ControlTestPeer::Handshake handshake, std::ostream* out)
{
    *out << handshakeName(handshake).toStdString();
}

void ControlTestPeer::closeConnection()
{
    command(QJsonObject { { "op", "close" } });
}

// Each item stays an array of its own: frame(7, { item(kUInt16, 80) }) has type 7 and items
// [[5,80]].
QJsonObject ControlTestPeer::frame(int type, const QList<QJsonArray>& items, bool badChecksum)
{
    QJsonArray list;
    for (const QJsonArray& item : items) {
        list.append(item);
    }
    return QJsonObject { { "type", type }, { "items", list }, { "bad_checksum", badChecksum } };
}

QJsonArray ControlTestPeer::item(int code, const QJsonValue& value)
{
    return QJsonArray { code, value };
}

void ControlTestPeer::onOutput()
{
    m_pending += m_process->readAllStandardOutput();
    qsizetype end = 0;
    // One read may bring part of a line or several lines. Complete lines are cut off and parsed,
    // and the rest waits in m_pending for the next read. A line that isn't a JSON object is still
    // appended, as an empty object.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QJsonObject event = QJsonDocument::fromJson(m_pending.left(end)).object();
        m_pending.remove(0, end + 1);
        if (event.value(QLatin1String("event")).toString() == QLatin1String("port")) {
            m_port = quint16(event.value(QLatin1String("port")).toInt());
        }
        m_events.append(event);
    }
}

void ControlTestPeer::command(const QJsonObject& request)
{
    // The newline ends the request, so the JSON must be in compact form, which has no line breaks.
    // Nothing waits for the script here: a request has not necessarily been carried out when the
    // caller goes on.
    m_process->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
}
