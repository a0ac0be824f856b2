/*
 * Provides two SMTP peers for mail tests. TestSmtpServer runs a Python script as a child process
 * and reads the accepted mails from numbered files in a scratch folder. ScriptedSmtpPeer works on
 * this process's event loop instead: it cuts the bytes of each connection into commands, gets a
 * reply from the replier or standardReply() and writes it back, so it makes progress only while
 * the test runs that loop. Its per-connection lists grow together, and the connection number is
 * the index into them all.
 */
#include "SmtpTestPeers.h"

#include "EventLoopWait.h"
#include "TestEnvironment.h"
#include "TestPeerSupport.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

TestSmtpServer::TestSmtpServer(
    Mode mode, const TestCertificateAuthority& authority, const QString& user, const QString& password)
    : m_dir(test_support::makeScratchDir(QStringLiteral("smtp-peer")))
    , m_process(std::make_unique<QProcess>())
{
    const QString python = systemPython();
    if (python.isEmpty() || authority.serverCertificatePath.isEmpty()) {
        ADD_FAILURE() << "no python3 on the system path or no test certificate";
        // Makes port() return 0 at once instead of waiting for a process that was never started.
        m_hasFailed = true;
        return;
    }
    m_process->setStandardErrorFile(m_dir + QStringLiteral("/peer.log"));
    // Does not wait for the script to listen; the first port() call does.
    m_process->start(python,
        { QStringLiteral(SMTP_TEST_PEER_SCRIPT),
            mode == StartTls ? QStringLiteral("starttls") : QStringLiteral("smtps"), QStringLiteral("--cert"),
            authority.serverCertificatePath, QStringLiteral("--key"), authority.serverKeyPath, QStringLiteral("--dir"),
            m_dir, QStringLiteral("--user"), user, QStringLiteral("--password"), password });
}

TestSmtpServer::~TestSmtpServer()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(kGenerousWaitMs);
    }
}

quint16 TestSmtpServer::port() const
{
    // Success and failure are both remembered, so only the first call waits.
    if (m_port == 0 && !m_hasFailed) {
        m_port = readPeerPort(m_process.get(), m_dir + QStringLiteral("/peer.log"));
        m_hasFailed = m_port == 0;
    }
    return m_port;
}

QList<TestSmtpServer::Mail> TestSmtpServer::mails() const
{
    QList<Mail> mails;
    // Numbers start at 1 and the first gap ends the list. Every call reads all files anew.
    for (int n = 1;; ++n) {
        QFile envelope(m_dir + QStringLiteral("/mail-%1.envelope").arg(n));
        QFile content(m_dir + QStringLiteral("/mail-%1.eml").arg(n));
        // Both files must be there: a mail with only one of them so far is not counted yet.
        if (!envelope.open(QIODevice::ReadOnly) || !content.open(QIODevice::ReadOnly)) {
            return mails;
        }
        // The first line is the sender, the others are recipients: "a\nb\nc" gives mailFrom "a"
        // and rcptTos "b", "c". split() returns at least one element, so takeFirst() works even
        // for an empty file.
        QStringList addresses = QString::fromUtf8(envelope.readAll()).split(QLatin1Char('\n'));
        Mail mail;
        mail.mailFrom = addresses.takeFirst();
        mail.rcptTos = addresses;
        mail.content = content.readAll();
        mails.append(mail);
    }
}

bool TestSmtpServer::waitForMails(int count, int timeoutMs) const
{
    return runUntil([&] { return mails().size() >= count; }, timeoutMs);
}

// Needs no special case in onReadyRead(): writing an empty array sends nothing.
const QByteArray ScriptedSmtpPeer::kNoAnswer;
const QByteArray ScriptedSmtpPeer::kDrop = "<drop>";

QByteArray ScriptedSmtpPeer::standardReply(const QByteArray& command)
{
    // Four letters in either case decide. "mail from:<a>" and also "<content>" match none of the
    // verbs and get the 250 at the end, which for content means the mail is accepted.
    const QByteArray verb = command.left(4).toUpper();
    if (verb == "EHLO") {
        // The hyphen after 250 announces a further line; the space marks the last one.
        return "250-peer.test\r\n250 AUTH PLAIN LOGIN\r\n";
    }
    if (verb == "AUTH") {
        return "235 2.7.0 Authentication successful\r\n";
    }
    if (verb == "DATA") {
        return "354 End data with <CR><LF>.<CR><LF>\r\n";
    }
    if (verb == "QUIT") {
        return "221 Bye\r\n";
    }
    return "250 OK\r\n";
}

ScriptedSmtpPeer::ScriptedSmtpPeer(Replier replier, QByteArray greeting)
    : m_server(new QTcpServer(this))
    , m_replier(std::move(replier))
    , m_greeting(std::move(greeting))
{
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedSmtpPeer::onNewConnection);
    EXPECT_TRUE(m_server->listen(QHostAddress::LocalHost, 0));
}

ScriptedSmtpPeer::~ScriptedSmtpPeer() = default;

quint16 ScriptedSmtpPeer::port() const
{
    return m_server->serverPort();
}

bool ScriptedSmtpPeer::isClosed(int connection) const
{
    return m_closed.value(connection);
}

void ScriptedSmtpPeer::onNewConnection()
{
    // One signal may stand for several waiting connections.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const int connection = int(m_sockets.size());
        // The socket would otherwise belong to m_server; it is kept until this peer goes, so the
        // pointers in m_sockets stay good.
        socket->setParent(this);
        m_sockets.append(socket);
        m_transcripts.append(QList<QByteArray>());
        m_inData.append(false);
        m_buffers.append(QByteArray());
        m_closed.append(false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection] { onReadyRead(socket, connection); });
        // Comes for a close from either side, a kDrop included.
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] { m_closed[connection] = true; });
        socket->write(m_greeting);
    }
}

void ScriptedSmtpPeer::onReadyRead(QTcpSocket* socket, int connection)
{
    // The reference holds only while m_buffers does not grow, so a replier must not run the event
    // loop, which could let in a new connection.
    QByteArray& buffer = m_buffers[connection];
    buffer += socket->readAll();
    // One read may bring several commands or part of one; an incomplete rest stays in the buffer
    // for the next call.
    while (true) {
        QByteArray command;
        if (m_inData[connection]) {
            // The content is stored as sent, with its five-byte end mark: for "Hi\r\n.\r\n" end is
            // 2 and 7 bytes are taken.
            const qsizetype end = buffer.indexOf("\r\n.\r\n");
            if (end < 0) {
                return;
            }
            m_contents.append(buffer.left(end + 5));
            buffer.remove(0, end + 5);
            m_inData[connection] = false;
            command = "<content>";
        } else {
            const qsizetype end = buffer.indexOf("\r\n");
            if (end < 0) {
                return;
            }
            command = buffer.left(end);
            buffer.remove(0, end + 2);
        }
        m_transcripts[connection].append(command);
        QByteArray reply = m_replier ? m_replier(command, connection) : standardReply(command);
        // The command is already in the transcript; whatever follows it in the buffer goes
        // unanswered.
        if (reply == kDrop) {
            socket->disconnectFromHost();
            return;
        }
        // A script that refuses DATA stays in command mode, as the client then sends no content.
        if (command.left(4).toUpper() == "DATA" && reply.startsWith("354")) {
            m_inData[connection] = true;
        }
        socket->write(reply);
    }
}
