/*
 * Converts names and paths between the file system and the client's text. sanitizeFileName works
 * in steps whose order matters: drop and replace characters, trim the ends, fall back to a fixed
 * name, and check for device names last. targetPathToString decodes UTF-8 by hand and doesn't fail
 * on bad input, but marks it with replacement characters.
 */
#include "FileNames.h"

#include <array>

namespace nivola::host {

namespace {

// Covers the C0 range, DEL (0x7F) and the C1 range up to 0x9F.
bool isControl(char16_t c)
{
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool isForbidden(char16_t c)
{
    constexpr std::u16string_view kForbidden = u"<>:\"/\\|?*";
    return kForbidden.find(c) != std::u16string_view::npos;
}

// Matches the whole stem without regard to ASCII case: "con" is reserved, "console" is not.
bool isReservedDeviceName(QStringView stem)
{
    static const std::array<QLatin1StringView, 22> kReserved = {
        QLatin1StringView("CON"),  QLatin1StringView("PRN"),  QLatin1StringView("AUX"),
        QLatin1StringView("NUL"),  QLatin1StringView("COM1"), QLatin1StringView("COM2"),
        QLatin1StringView("COM3"), QLatin1StringView("COM4"), QLatin1StringView("COM5"),
        QLatin1StringView("COM6"), QLatin1StringView("COM7"), QLatin1StringView("COM8"),
        QLatin1StringView("COM9"), QLatin1StringView("LPT1"), QLatin1StringView("LPT2"),
        QLatin1StringView("LPT3"), QLatin1StringView("LPT4"), QLatin1StringView("LPT5"),
        QLatin1StringView("LPT6"), QLatin1StringView("LPT7"), QLatin1StringView("LPT8"),
        QLatin1StringView("LPT9"),
    };
    // ASCII-only comparison: "ı" or "ſ" must not fold onto a device name.
    const auto asciiUpper = [](QChar c) { return (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 0x20) : c; };
    for (const QLatin1StringView reserved : kReserved) {
        if (stem.size() != reserved.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; i < stem.size() && same; ++i)
            same = asciiUpper(stem[i]) == QChar(reserved.at(i));
        if (same)
            return true;
    }
    return false;
}

} // namespace

// For example "../a:b.txt." becomes ".._a_b.txt." after replacement and "_a_b.txt" after trimming.
QString sanitizeFileName(const QString& name)
{
    const QString trimmed = name.trimmed(); // Unicode white space
    QString cleaned;
    cleaned.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        if (isControl(c.unicode()))
            continue;
        cleaned.append(isForbidden(c.unicode()) ? QChar(u'_') : c);
    }

    // White space is tested again because dropping a control character can bring a space to the
    // edge. Dashes go only from the front, where a name could be read as a command-line option.
    qsizetype begin = 0;
    while (begin < cleaned.size() &&
           (cleaned[begin] == u'.' || cleaned[begin] == u'-' || cleaned[begin].isSpace()))
        ++begin;
    qsizetype end = cleaned.size();
    while (end > begin && (cleaned[end - 1] == u'.' || cleaned[end - 1].isSpace()))
        --end;
    cleaned = cleaned.mid(begin, end - begin);

    // Reached by names such as "..." that consist only of removed characters.
    if (cleaned.isEmpty())
        return QStringLiteral("nivola-ek");
    const qsizetype dot = cleaned.lastIndexOf(u'.');
    const QStringView stem = dot < 0 ? QStringView(cleaned) : QStringView(cleaned).left(dot);
    // "con.txt" has the stem "con" and becomes "_con.txt".
    if (isReservedDeviceName(stem))
        return QLatin1Char('_') + cleaned;
    return cleaned;
}

QString targetPathToString(const QByteArray& path)
{
    // Each maximal invalid subpart becomes one U+FFFD (the Unicode recommendation), so the
    // number of replacement characters does not depend on the decoder's internals.
    QString out;
    out.reserve(path.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(path.constData());
    const qsizetype size = path.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out.append(QChar(lead));
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        // Bounds for the second byte. The narrower ones below shut out overlong forms (after E0
        // and F0), surrogates (after ED) and values above U+10FFFF (after F4).
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            // Stray continuation bytes and the leads C0, C1 and F5 to FF can't start a sequence,
            // so each is replaced on its own.
            out.append(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        bool valid = true;
        for (int k = 1; k < length; ++k, ++j) {
            const unsigned char next = j < size ? bytes[j] : 0;
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (j >= size || next < lo || next > hi) {
                valid = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the
            // euro sign.
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            // In E2 82 41 the third byte doesn't fit: the first two give one U+FFFD, and 41 is
            // then read afresh as "A".
            out.append(QChar::ReplacementCharacter);
            i = j; // the lead and the continuation bytes that fitted form one subpart
            continue;
        }
        // QString holds UTF-16, so code points from U+10000 up need a surrogate pair.
        if (code >= 0x10000) {
            out.append(QChar::highSurrogate(code));
            out.append(QChar::lowSurrogate(code));
        } else {
            out.append(QChar(char16_t(code)));
        }
        i = j;
    }
    return out;
}

} // namespace nivola::host
