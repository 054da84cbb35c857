#include "BidiText.h"

#include <QList>

namespace nivola::client::bidi {

namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;
constexpr char16_t kPopDirectionalFormatting = 0x202C;

bool opensEmbedding(char16_t c)
{
    // LRE, RLE, LRO, RLO
    return c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E;
}

bool opensIsolate(char16_t c)
{
    // LRI, RLI, FSI
    return c == 0x2066 || c == 0x2067 || c == 0x2068;
}

} // namespace

QString isolated(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Positions of the controls that find no partner; the stack holds the open ones.
    QList<qsizetype> open;
    QList<bool> dropped(text.size(), false);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (opensEmbedding(c) || opensIsolate(c)) {
            open.append(i);
        } else if (c == kPopDirectionalFormatting) {
            // A PDF closes only an embedding opened inside the innermost open isolate.
            if (!open.isEmpty() && opensEmbedding(text.at(open.last()).unicode()))
                open.removeLast();
            else
                dropped[i] = true;
        } else if (c == kPopDirectionalIsolate) {
            qsizetype match = open.size() - 1;
            while (match >= 0 && !opensIsolate(text.at(open.at(match)).unicode()))
                --match;
            if (match < 0) {
                dropped[i] = true;
                continue;
            }
            // The embeddings a PDI would close implicitly have no partner of their own.
            for (qsizetype j = match + 1; j < open.size(); ++j)
                dropped[open.at(j)] = true;
            open.resize(match);
        }
    }
    for (const qsizetype i : open)
        dropped[i] = true;

    QString result;
    result.reserve(text.size() + 2);
    result += QChar(kFirstStrongIsolate);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!dropped.at(i))
            result += text.at(i);
    }
    result += QChar(kPopDirectionalIsolate);
    return result;
}

} // namespace nivola::client::bidi
