// AES-256-CTR throughput on 64 KiB buffers, IV generation and copies included.
#include "AesCrypt.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kBufferSize = 64 * 1024;

void BM_AesCtrEncrypt64KiB(benchmark::State& state)
{
    AesCrypt crypt;
    // The key is made before the loop, so its cost stays out of the timed iterations.
    const QByteArray key = AesCrypt::generateRandomKey();
    const QByteArray plain(kBufferSize, 'p');
    for (auto _ : state) {
        benchmark::DoNotOptimize(crypt.encrypt(plain, key));
    }
    // Counts plain-text bytes, 65536 per iteration, whatever length the encrypted result has.
    state.SetBytesProcessed(state.iterations() * kBufferSize);
}
BENCHMARK(BM_AesCtrEncrypt64KiB);

void BM_AesCtrDecrypt64KiB(benchmark::State& state)
{
    AesCrypt crypt;
    const QByteArray key = AesCrypt::generateRandomKey();
    // Encrypted once ahead of the loop, so the iterations time decryption alone, with the key that
    // made the text.
    const QByteArray cipherText = crypt.encrypt(QByteArray(kBufferSize, 'p'), key);
    for (auto _ : state) {
        benchmark::DoNotOptimize(crypt.decrypt(cipherText, key));
    }
    state.SetBytesProcessed(state.iterations() * kBufferSize);
}
BENCHMARK(BM_AesCtrDecrypt64KiB);

} // namespace

BENCHMARK_MAIN();
