/*
 * Checks the query-string parser against the query shapes a client sends, against malformed input,
 * and against random strings. Each case goes through parse, and the tests then inspect the
 * ParsedQuery it returns: where conditions, select items, order terms, limit and upsert columns. A
 * refusal must surface as a thrown QueryError with status 400 and code PGRST100.
 */
#include "PostgrestQuery.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace sapor::gateway;

namespace {

// Runs the same two steps on every test string: HttpRequest::parseQuery splits the UTF-8 bytes
// into pairs, then parsePostgrestQuery builds the tree; a QueryError propagates to the caller.
ParsedQuery parse(const QString& rawQuery)
{
    return parsePostgrestQuery(HttpRequest::parseQuery(rawQuery.toUtf8()));
}

TEST(PostgrestQuery, ReadsTheClientsQueries)
{
    // id=gt.abc splits into column id, operator gt and value abc as one child of where, and
    // order=id.asc yields one ascending term.
    const ParsedQuery keyset = parse(QStringLiteral("select=*&id=gt.abc&order=id.asc&limit=1000"));
    ASSERT_EQ(keyset.where.children.size(), 1);
    EXPECT_EQ(keyset.where.children[0].filter.column, QStringLiteral("id"));
    EXPECT_EQ(keyset.where.children[0].filter.op, QStringLiteral("gt"));
    EXPECT_EQ(keyset.where.children[0].filter.value, QStringLiteral("abc"));
    EXPECT_EQ(keyset.limit, 1000);
    ASSERT_EQ(keyset.order.size(), 1);
    EXPECT_FALSE(keyset.order[0].descending);

    // Embeds nest: select[1] is meal_plan_days, its children[1] is meals, and that item's
    // children[1] is meal_items, with * as children[0] at each level.
    const ParsedQuery tree = parse(QStringLiteral("select=*,meal_plan_days(*,meals(*,meal_items(*)))"));
    ASSERT_EQ(tree.select.size(), 2);
    EXPECT_EQ(tree.select[1].kind, SelectItem::Kind::Embed);
    EXPECT_EQ(tree.select[1].children[1].children[1].name, QStringLiteral("meal_items"));

    // The whole or=(...) parameter becomes one Or condition whose children are its comma-separated
    // filters, so children[1] is created_by.eq.u1.
    const ParsedQuery foods = parse(QStringLiteral("or=(is_public.eq.true,created_by.eq.u1)&limit=500"));
    ASSERT_EQ(foods.where.children.size(), 1);
    EXPECT_EQ(foods.where.children[0].kind, Condition::Kind::Or);
    EXPECT_EQ(foods.where.children[0].children[1].filter.value, QStringLiteral("u1"));

    // The quoted names in columns come back without quotes, and on_conflict gives a one-entry
    // list.
    const ParsedQuery upsert = parse(QStringLiteral("on_conflict=id&columns=%22id%22,%22name%22"));
    EXPECT_EQ(upsert.onConflict, QStringList{QStringLiteral("id")});
    EXPECT_EQ(upsert.columns, (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
}

TEST(PostgrestQuery, ReadsListsQuotesNegationAndNullOrdering)
{
    // A quoted in-list item keeps its comma as one entry, not. sets negated on the filter, and
    // and(...) nests inside or(...).
    const ParsedQuery query = parse(QStringLiteral(
        "client_id=in.(a,%22b,c%22,d)&deleted_at=not.is.null&name=ilike.*pa*&or=(a.eq.1,and(b.lt.2,c.not.eq.3))"
        "&order=created_at.desc.nullslast,id"));
    const auto& filters = query.where.children;
    ASSERT_EQ(filters.size(), 4);
    EXPECT_EQ(filters[0].filter.list, (QStringList{QStringLiteral("a"), QStringLiteral("b,c"), QStringLiteral("d")}));
    EXPECT_TRUE(filters[1].negated);
    EXPECT_EQ(filters[1].filter.value, QStringLiteral("null"));
    EXPECT_EQ(filters[2].filter.value, QStringLiteral("*pa*"));
    const Condition& nested = filters[3].children[1];
    EXPECT_EQ(nested.kind, Condition::Kind::And);
    EXPECT_TRUE(nested.children[1].negated);
    EXPECT_TRUE(query.order[0].descending);
    // created_at.desc.nullslast gives descending true and nullsFirst false.
    EXPECT_EQ(query.order[0].nullsFirst, false);
}

TEST(PostgrestQuery, RefusesBadSyntaxWithPgrst100)
{
    const QStringList bad = {
        QStringLiteral("id=eq"),                    // no value separator
        QStringLiteral("id=equals.1"),              // unknown operator
        QStringLiteral("id=in.a,b"),                // list without parentheses
        QStringLiteral("id=is.maybe"),              // is takes four keywords
        QStringLiteral("or=(a.eq.1"),               // unbalanced
        QStringLiteral("or=(a.eq.1,b)"),            // item without operator
        QStringLiteral("select=id,(name"),          // unbalanced select
        QStringLiteral("select=id::text"),          // casts are not offered
        QStringLiteral("select=na%22me"),           // not an identifier
        QStringLiteral("order=id.sideways"),
        QStringLiteral("limit=-1"),
        QStringLiteral("offset=ten"),
        QStringLiteral("on_conflict=id;drop table x"),
        QStringLiteral("na%20me=eq.1"),
    };
    for (const QString& query : bad) {
        SCOPED_TRACE(query.toStdString());
        try {
            parse(query);
            ADD_FAILURE() << "accepted";
        } catch (const QueryError& error) {
            EXPECT_EQ(error.status, 400);
            EXPECT_EQ(error.code, QStringLiteral("PGRST100"));
        }
    }
}

// Random strings over the syntax's own characters: every one parses or is refused cleanly.
TEST(PostgrestQuery, FuzzedQueryStringsNeverEscapeAsAnythingButQueryError)
{
    // A fixed seed draws the same 5000 strings on every run, so a failure reproduces. The upper
    // bound of bounded is exclusive, so lengths run from 1 to 39.
    const QString alphabet = QStringLiteral("abcid_=.,()&\"*!:%2-1 not.or.in.is.eq");
    QRandomGenerator random(20240501);
    for (int round = 0; round < 5000; ++round) {
        QString query;
        const int length = random.bounded(1, 40);
        for (int i = 0; i < length; ++i)
            query += alphabet[random.bounded(alphabet.size())];
        // Returning normally or throwing QueryError both pass; a QueryError with another code
        // fails the expectation.
        try {
            parse(query);
        } catch (const QueryError& error) {
            EXPECT_EQ(error.code, QStringLiteral("PGRST100")) << query.toStdString();
        }
    }
}

} // namespace
