/*
 * Checks that a hash state fed piece by piece agrees with Qt's one-shot digest for several
 * algorithms and for empty, short and long input.
 */
#include "FileHashState.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using reduv_core_file_hash_calculator_impl::FileHashState;

// Fed in uneven pieces, every algorithm gives Qt's digest of the whole, and gives it again when
// asked twice.
TEST(FileHashStateTest, DigestsAreQtsWhateverTheAlgorithmAndPieces)
{
    const QByteArray bytes = patternBytes(3 * kMiB + 17);
    for (const QCryptographicHash::Algorithm algorithm :
        { QCryptographicHash::Sha1, QCryptographicHash::Sha224, QCryptographicHash::Sha256, QCryptographicHash::Sha384,
            QCryptographicHash::Sha512, QCryptographicHash::Md5, QCryptographicHash::Sha3_256 }) {
        for (const QByteArray& data : { QByteArray(), QByteArray("abc"), bytes }) {
            FileHashState state(algorithm);
            // Pieces grow as 1, 4, 13, 40 and so on, so they do not line up with the algorithms'
            // block sizes. The last is cut to what remains: "abc" is fed as 1 and 2 bytes. Empty
            // data skips the loop, which tests result() without any addData().
            for (qsizetype at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 + 1) {
                state.addData(QByteArrayView(data).sliced(at, qMin(piece, data.size() - at)));
            }
            const QByteArray expected = QCryptographicHash::hash(data, algorithm);
            EXPECT_EQ(state.result(), expected) << int(algorithm) << " " << data.size();
            EXPECT_EQ(state.result(), expected) << int(algorithm) << " " << data.size();
        }
    }
}
