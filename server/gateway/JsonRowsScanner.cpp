/*
 * Checks that a body is strict JSON holding one object or an array of objects, and collects the
 * top-level keys of those rows in order of first appearance. Scanner walks the bytes once by
 * recursive descent and checks values without keeping them. Any error throws a Refusal with the
 * offset where it occurred, which scanJsonRows turns into a result holding only the error.
 */
#include "JsonRowsScanner.h"

#include <QByteArrayView>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstring>

namespace sapor::gateway {

namespace {

// Bounds recursion; a top-level row counts as depth 1, a row inside the array as depth 2.
constexpr int kMaxDepth = 1024;
const QString kExpectedRows = QStringLiteral("expected an object or an array of objects");

struct Refusal
{
    QString message;
};

// Bytes that stand for themselves inside a string: printable ASCII other than the quote and backslash.
constexpr auto kPlainStringByte = [] {
    // True for 0x20 to 0x7F except the quote and the backslash; control bytes and bytes from 0x80
    // up fall to the checks in scanString.
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[c] = c != '"' && c != '\\';
    return plain;
}();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text of a string whose escapes have already been checked.
QString decodeEscaped(QByteArrayView raw)
{
    QString text;
    qsizetype plainStart = 0;
    qsizetype i = 0;
    while (i < raw.size()) {
        if (raw[i] != '\\') {
            ++i;
            continue;
        }
        text += QString::fromUtf8(raw.sliced(plainStart, i - plainStart));
        const char kind = raw[i + 1];
        i += 2;
        switch (kind) {
        case 'b': text += QLatin1Char('\b'); break;
        case 'f': text += QLatin1Char('\f'); break;
        case 'n': text += QLatin1Char('\n'); break;
        case 'r': text += QLatin1Char('\r'); break;
        case 't': text += QLatin1Char('\t'); break;
        case 'u': {
            char16_t unit = 0;
            for (int k = 0; k < 4; ++k)
                unit = char16_t(unit * 16 + hexValue(raw[i + k]));
            text += QChar(unit);
            i += 4;
            break;
        }
        default: text += QLatin1Char(kind); break;  // " \ /
        }
        plainStart = i;
    }
    return text + QString::fromUtf8(raw.sliced(plainStart));
}

class Scanner
{
public:
    explicit Scanner(const QByteArray& json)
        : m_begin(json.constData()), m_p(m_begin), m_end(m_begin + json.size())
    {
    }

    JsonRows scan()
    {
        JsonRows rows;
        skipSpace();
        // An empty array is a valid result with no keys, and each element must itself be an
        // object.
        if (peek() == '[') {
            rows.isArray = true;
            ++m_p;
            skipSpace();
            if (!take(']')) {
                do {
                    skipSpace();
                    if (peek() != '{')
                        throw Refusal{kExpectedRows};
                    scanRow(2);
                    skipSpace();
                } while (take(','));
                expect(']');
            }
        } else if (peek() == '{') {
            scanRow(1);
        } else {
            throw Refusal{kExpectedRows};
        }
        skipSpace();
        // Only whitespace may follow the document.
        if (m_p != m_end)
            fail("garbage after the end of the document");
        rows.keys = std::move(m_keys);
        return rows;
    }

private:
    [[noreturn]] void fail(const char* what) const
    {
        throw Refusal{QStringLiteral("%1 at offset %2").arg(QLatin1String(what)).arg(m_p - m_begin)};
    }

    // At the end peek gives '\0', which matches nothing expected, so truncated input fails in
    // whichever check comes next.
    char peek() const { return m_p < m_end ? *m_p : '\0'; }

    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_p;
        return true;
    }

    void expect(char c)
    {
        if (!take(c))
            fail(m_p < m_end ? "unexpected character" : "unexpected end of the document");
    }

    void skipSpace()
    {
        // JSON whitespace is only these four bytes.
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    void scanValue(int depth)
    {
        switch (peek()) {
        case '{': scanObject(depth + 1, false); break;
        case '[': scanArray(depth + 1); break;
        case '"': scanString(); break;
        case 't': scanLiteral("true"); break;
        case 'f': scanLiteral("false"); break;
        case 'n': scanLiteral("null"); break;
        default: scanNumber(); break;
        }
    }

    // A row's keys that earlier rows did not have are added in sorted order.
    void scanRow(int depth)
    {
        // Sorting only the new tail keeps the earlier order: {b,a} then {d,a,c} gives a, b, then
        // c, d.
        const qsizetype known = m_keys.size();
        scanObject(depth, true);
        std::sort(m_keys.begin() + known, m_keys.end());
    }

    void scanObject(int depth, bool collectKeys)
    {
        // Checked before consuming the brace, so the reported offset points at it.
        if (depth > kMaxDepth)
            fail("nesting too deep");
        ++m_p;
        skipSpace();
        if (take('}'))
            return;
        do {
            skipSpace();
            if (peek() != '"')
                fail("expected a key");
            // After scanString, m_p is past the closing quote, so the view spans the raw key text
            // without its quotes.
            const char* keyStart = m_p + 1;
            const bool escaped = scanString();
            // Only the keys of the row itself are collected, because nested objects are scanned
            // with collectKeys false.
            if (collectKeys)
                noteKey(QByteArrayView(keyStart, m_p - 1), escaped);
            skipSpace();
            expect(':');
            skipSpace();
            // Nested containers receive depth + 1 in scanValue.
            scanValue(depth);
            skipSpace();
        } while (take(','));
        expect('}');
    }

    void scanArray(int depth)
    {
        if (depth > kMaxDepth)
            fail("nesting too deep");
        ++m_p;
        skipSpace();
        if (take(']'))
            return;
        do {
            skipSpace();
            scanValue(depth);
            skipSpace();
        } while (take(','));
        expect(']');
    }

    void scanLiteral(const char* word)
    {
        const size_t length = std::strlen(word);
        // Bounds are checked before comparing; a literal followed by other letters fails later at
        // the separator check.
        if (size_t(m_end - m_p) < length || std::memcmp(m_p, word, length) != 0)
            fail("illegal value");
        m_p += length;
    }

    void scanDigits()
    {
        if (!isDigit(peek()))
            fail("illegal number");
        while (isDigit(peek()))
            ++m_p;
    }

    void scanNumber()
    {
        // Grammar: an optional minus, a lone 0 or digits, then an optional fraction and exponent;
        // a leading '+', ".5" or "1." fail here, and "01" fails after the 0 at the next separator
        // check.
        take('-');
        if (!take('0'))
            scanDigits();
        if (take('.'))
            scanDigits();
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            scanDigits();
        }
    }

    // Moves past a string; true when it holds escapes.
    bool scanString()
    {
        ++m_p;
        bool escaped = false;
        for (;;) {
            // Skips plain bytes in one fast loop before looking at the byte that stopped it.
            while (m_p < m_end && kPlainStringByte[uchar(*m_p)])
                ++m_p;
            if (m_p >= m_end)
                fail("unterminated string");
            const uchar c = uchar(*m_p);
            if (c == '"') {
                ++m_p;
                return escaped;
            }
            if (c == '\\') {
                escaped = true;
                scanEscape();
            } else if (c < 0x20) {
                fail("control character in string");
            } else {
                scanUtf8Sequence();
            }
        }
    }

    char16_t scanUnicodeEscape()
    {
        if (m_end - m_p < 6 || m_p[0] != '\\' || m_p[1] != 'u')
            fail("illegal escape sequence");
        char16_t unit = 0;
        for (int k = 2; k < 6; ++k) {
            const int digit = hexValue(m_p[k]);
            if (digit < 0)
                fail("illegal escape sequence");
            unit = char16_t(unit * 16 + digit);
        }
        m_p += 6;
        return unit;
    }

    void scanEscape()
    {
        if (m_end - m_p < 2)
            fail("unterminated string");
        // The '\0' test is needed because strchr would match the terminator of its own string.
        if (m_p[1] != '\0' && std::strchr("\"\\/bfnrt", m_p[1])) {
            m_p += 2;
            return;
        }
        const char16_t unit = scanUnicodeEscape();
        if (QChar::isLowSurrogate(unit))
            fail("lone surrogate in escape sequence");
        if (QChar::isHighSurrogate(unit) && !QChar::isLowSurrogate(scanUnicodeEscape()))
            fail("lone surrogate in escape sequence");
    }

    // One multi-byte UTF-8 character: no overlong forms, no surrogates, nothing past U+10FFFF.
    void scanUtf8Sequence()
    {
        const uchar lead = uchar(*m_p);
        int continuations = 0;
        uchar low = 0x80;
        uchar high = 0xBF;
        // Lead bytes C0, C1 and F5 and above are refused. E0 and F0 narrow the first continuation
        // to exclude overlong forms, ED excludes surrogates, and F4 excludes code points past
        // U+10FFFF. Later continuations use the full 80 to BF range.
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            fail("invalid UTF-8 in string");
        }
        // The lead byte and all its continuations must lie before the end.
        if (m_end - m_p <= continuations)
            fail("invalid UTF-8 in string");
        for (int k = 1; k <= continuations; ++k) {
            const uchar next = uchar(m_p[k]);
            if (next < low || next > high)
                fail("invalid UTF-8 in string");
            low = 0x80;
            high = 0xBF;
        }
        m_p += continuations + 1;
    }

    void noteKey(QByteArrayView raw, bool escaped)
    {
        // Each raw spelling is decoded once, and the decoded set then merges an escaped and a
        // plain spelling of one key.
        if (m_rawKeys.contains(raw))
            return;
        m_rawKeys.insert(raw);
        QString key = escaped ? decodeEscaped(raw) : QString::fromUtf8(raw);
        if (!m_keySet.contains(key)) {
            m_keySet.insert(key);
            m_keys.append(std::move(key));
        }
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    // The views point into the scanned QByteArray, which must outlive the Scanner.
    QSet<QByteArrayView> m_rawKeys;  // views into the body, so equal spellings are decoded once
    QSet<QString> m_keySet;
    QStringList m_keys;
};

} // namespace

JsonRows scanJsonRows(const QByteArray& json)
{
    try {
        return Scanner(json).scan();
    } catch (const Refusal& refusal) {
        // On refusal, keys and isArray keep their defaults and only error is set.
        JsonRows refused;
        refused.error = refusal.message;
        return refused;
    }
}

} // namespace sapor::gateway
