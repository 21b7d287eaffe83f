/*
 * Tests scanJsonRows, which checks that a body is a JSON object or an array of objects and reports
 * whether it was an array and which keys its rows use. Accepted bodies are compared with expected
 * key lists, and a table of refused bodies must each give an error and no keys. A seeded mutation
 * fuzz then checks that any body the scanner accepts also parses with QJsonDocument into rows with
 * the same keys.
 */
#include "JsonRowsScanner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace sapor::gateway;

namespace {

TEST(JsonRowsScanner, AcceptedBodiesGiveTheUnionOfRowKeys)
{
    struct Case
    {
        QByteArray body;
        bool isArray;
        QStringList keys;
    };
    // In the third case the first row gives id, name; the second adds only age and zone after
    // them, and the empty third row adds nothing.
    const Case cases[] = {
        {R"({"id": 1, "name": "a"})", false, {"id", "name"}},
        {" \r\n\t[ ] ", true, {}},
        {R"([{"name":"a","id":1},{"zone":"b","id":2,"age":3},{}])", true, {"id", "name", "age", "zone"}},
        // Nested objects' keys are values, not columns; escapes name the same column; each row adds
        // the keys earlier rows lacked, sorted.
        {R"([{"data":{"inner":[1,{"deep":true}]},"na\u006de":null},{"name":"x","\"q\\/":-0.5e+3}])", true,
         {"data", "name", "\"q\\/"}},
        {R"({"t\u00e9\ud83d\ude00": "\u00e9\n\"", "é😀x": [true, false, null, 0, -1.25E-2, 10]})", false,
         {"t\u00e9\U0001F600", "é😀x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const JsonRows rows = scanJsonRows(c.body);
        // An empty error string is how the scanner signals acceptance.
        EXPECT_EQ(rows.error, QString());
        EXPECT_EQ(rows.isArray, c.isArray);
        EXPECT_EQ(rows.keys, c.keys);
    }
}

TEST(JsonRowsScanner, RefusesWhatIsNotStrictJsonRows)
{
    // Groups: valid JSON that is not rows, broken structure, bad literals and numbers, bad escapes
    // and raw control characters, malformed UTF-8, bytes after the value, and 1100 levels of
    // nesting.
    const QByteArray refused[] = {
        "", "   ", "42", "\"text\"", "null", "[1, 2]", "[{}, []]", "[[{}]]",                 // not rows
        "{\"name\": ", "[{}", "{\"a\":1", "[{},]", "{\"a\":1,}", "{} {}", "{}x", "[{}] ]",   // structure
        "{a:1}", "{'a':1}", "{\"a\" 1}", "{\"a\":}", "{\"a\":tru}", "{\"a\":nul}", "{\"a\":True}",
        "{\"a\":01}", "{\"a\":1.}", "{\"a\":.5}", "{\"a\":-}", "{\"a\":1e}", "{\"a\":+1}", "{\"a\":0x10}",
        "{\"a\":\"\\x\"}", "{\"a\":\"\\u12\"}", "{\"a\":\"\\ud800\"}", "{\"a\":\"\\udc00\\ud800\"}",
        "{\"a\":\"\\ud800\\u0041\"}", "{\"a\":\"tab\there\"}", "{\"a\":\"unterminated}",
        QByteArray("{\"a\":\"\0\"}", 7),
        "{\"a\":\"\xC0\x80\"}",          // overlong
        "{\"a\":\"\xED\xA0\x80\"}",      // an encoded surrogate
        "{\"a\":\"\xF4\x90\x80\x80\"}",  // past U+10FFFF
        "{\"a\":\"\xE2\x82\"}",          // cut short
        "{\"\xFF\":1}", "{\"a\":1}\xC3\xA9",
        "{\"a\":" + QByteArray(1100, '[') + QByteArray(1100, ']') + "}",
    };
    for (const QByteArray& body : refused) {
        SCOPED_TRACE(body.left(60).toStdString());
        const JsonRows rows = scanJsonRows(body);
        // A refusal must not come back with a partial key list.
        EXPECT_FALSE(rows.error.isEmpty());
        EXPECT_TRUE(rows.keys.isEmpty());
    }
}

// Whatever the scanner lets through, a full JSON parser reads as the same rows with the same keys.
TEST(JsonRowsScanner, AgreesWithAFullParserOnMutatedBodies)
{
    const QByteArray seed =
        R"([{"id":"6f1c","name":"Plan \u00e9 1","kcal":1850.5,"tags":["a","b"],"meta":{"x":null,"y":[true,false]}},)"
        R"({"id":"77aa","client_id":null,"name":"é😀","kcal":-2e3}])";
    // Besides JSON punctuation, digits, literal letters and whitespace, the alphabet adds a
    // two-byte UTF-8 sequence and the byte 0xFF, which UTF-8 never allows.
    const QByteArray alphabet = QByteArray("{}[],:\"\\ -+.0123456789eEtrufalsn\t\n") + "\xC3\xA9\xFF";
    QRandomGenerator random(2024);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray body = seed;
        // One to three edits per round, each a deletion, insertion or replacement at a random
        // position.
        for (int edits = random.bounded(1, 4); edits > 0; --edits) {
            const int at = random.bounded(int(body.size()));
            switch (random.bounded(3)) {
            case 0: body.remove(at, 1); break;
            case 1: body.insert(at, alphabet[random.bounded(int(alphabet.size()))]); break;
            default: body[at] = alphabet[random.bounded(int(alphabet.size()))]; break;
            }
        }
        const JsonRows rows = scanJsonRows(body);
        // Refused bodies are skipped; only what the scanner accepts is compared with the full
        // parser.
        if (!rows.error.isEmpty())
            continue;
        ++accepted;
        SCOPED_TRACE(body.toStdString());
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        ASSERT_EQ(doc.isArray(), rows.isArray);
        QStringList keys;
        // A single object is wrapped in a one-element array so both shapes go through the same
        // loop.
        for (const QJsonValue& row : rows.isArray ? doc.array() : QJsonArray{doc.object()}) {
            ASSERT_TRUE(row.isObject());
            // QJsonObject::keys comes back sorted, which matches the scanner adding each row's new
            // keys in sorted order.
            for (const QString& key : row.toObject().keys()) {
                if (!keys.contains(key))
                    keys.append(key);
            }
        }
        EXPECT_EQ(rows.keys, keys);
    }
    EXPECT_GT(accepted, 100);  // the mutations still reach the accepting paths
}

} // namespace
