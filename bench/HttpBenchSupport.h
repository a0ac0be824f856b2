#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <vector>

class QProcess;
class QSslCertificate;
class QSslKey;

// What the HTTP benchmarks share: Debian's nginx as the baseline server, and keep-alive
// clients on their own threads with blocking sockets.
namespace http_bench {

quint16 freeLoopbackPort();

// Starts nginx (one worker) in the folder with the certificate, listening on 127.0.0.1 at the
// TLS port and, when not 0, the plain port; serverBlock is what the server block holds besides
// the listen lines. True once it accepts connections.
bool startNginx(QProcess* nginx, const QString& dir, const QSslCertificate& certificate, const QSslKey& key,
    quint16 tlsPort, quint16 plainPort, const QString& serverBlock);

// One keep-alive client: sends the request, reads its whole answer (by Content-Length), and
// again, recording each round trip in milliseconds; a failure counts and ends the client.
void runKeepAliveClient(quint16 port, bool isTls, const QByteArray& request, int requests,
    std::vector<double>* latencies, std::atomic<int>* failures);

// The value below which that share of the sorted values lies; 0 for none.
double percentile(const std::vector<double>& sorted, double share);

} // namespace http_bench
