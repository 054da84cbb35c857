// Update signatures as the updater checks them. Input: public key, NUL, signature, NUL, data;
// an empty key stands for the key that signed the seed corpus, so the fuzzer works on real
// signatures. Nobody can forge Ed25519 here, so every accepted signature must be one of the
// seeds' signed payloads.
#include "Fuzz.h"

#include "host/Minisign.h"

#include <QList>

using namespace nivola::host;
using nivola::fuzz::require;

namespace {

const QByteArray kSeedKey = QByteArrayLiteral("untrusted comment: minisign public key 84A9D4666335BF82\n"
                                              "RWSCvzVjZtSphJI16leK4C9KGXmqxFo06qi23GMCHiyhp4KGYGibW2XY\n");
const QList<QByteArray> kSignedPayloads{QByteArrayLiteral("nivola_0.1.9_amd64.deb contents\n"),
                                        QByteArrayLiteral("legacy signed data")};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = nivola::fuzz::bytes(data, size);
    const qsizetype first = input.indexOf('\0');
    const qsizetype second = first < 0 ? -1 : input.indexOf('\0', first + 1);
    const QByteArray key = first < 0 ? input : input.left(first);
    const QByteArray signature = first < 0 ? QByteArray() : input.mid(first + 1, second < 0 ? -1 : second - first - 1);
    const QByteArray signedData = second < 0 ? QByteArray() : input.mid(second + 1);
    const QByteArray publicKey = key.isEmpty() ? kSeedKey : key;

    const auto refusal = verifyMinisign(signedData, signature, publicKey);
    if (!refusal)
        require(kSignedPayloads.contains(signedData), "only really signed data is accepted");
    else
        require(!refusal->isEmpty(), "a refusal says why");
    if (!refusal || *refusal != QLatin1String("the public key is malformed"))
        require(isMinisignPublicKey(publicKey), "a key used for checking is a key");
    return 0;
}
