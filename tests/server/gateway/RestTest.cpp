/*
 * Exercises the gateway's REST surface over HTTP as two signed-up users would: upserts that merge
 * on conflict, row-level visibility, keyset paging with embedded child rows, the single-object
 * media type, filter operators, the row cap, RPC results and error bodies, and the change-read
 * RPCs with their service-role switch. The GatewayRest fixture signs up owner and other for each
 * test, and rows are created under new UUIDs. Requests go through GatewayClient::send with method,
 * path, body, extra headers and bearer token, and replies are read as status, JSON array or JSON
 * object.
 */
#include "GatewayClient.h"

#include <QJsonArray>
#include <QUuid>
#include <gtest/gtest.h>

using namespace sapor::test;

namespace {

// merge-duplicates makes a conflicting row update instead of being refused, and
// return=representation puts the written rows in the reply body, which the tests read back.
const QList<QPair<QByteArray, QByteArray>> kUpsert = {
    {"Prefer", "resolution=merge-duplicates,return=representation"}};

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Builds a meal_plans row with exactly the three keys that upsertPlans lists in its columns
// parameter.
QJsonObject plan(const QString& id, const QString& owner, const QString& name)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("professional_id"), owner}, {QStringLiteral("name"), name}};
}

// Serializes an array or an object; any other JSON value goes through toObject and is sent as an
// empty object.
QByteArray json(const QJsonValue& value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson() : QJsonDocument(value.toObject()).toJson();
}

class GatewayRest : public ::testing::Test
{
protected:
    GatewayClient client;
    // Members initialize in declaration order, so client exists before both signUp calls run.
    GatewayClient::Account owner = client.signUp();
    GatewayClient::Account other = client.signUp();

    HttpReply upsertPlans(const GatewayClient::Account& as, const QJsonArray& rows)
    {
        // on_conflict=id makes id the conflict target, and columns names the three keys plan()
        // produces.
        return client.send("POST", QStringLiteral("/rest/v1/meal_plans?on_conflict=id&columns=%22id%22,%22professional_id%22,%22name%22"),
                           json(rows), kUpsert, as.accessToken);
    }
};

TEST_F(GatewayRest, UpsertOnConflictMergesAndRowLevelSecurityDecides)
{
    const QString id = newId();
    const HttpReply created = upsertPlans(owner, {plan(id, owner.id, QStringLiteral("Cut"))});
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    // The same id again: with merge-duplicates the second write updates the row and still answers
    // 201 with the one merged row.
    const HttpReply merged = upsertPlans(owner, {plan(id, owner.id, QStringLiteral("Cut, week 2"))});
    ASSERT_EQ(merged.status, 201);
    ASSERT_EQ(merged.json().array().size(), 1);
    EXPECT_EQ(merged.json().array()[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Cut, week 2"));

    // The other nutritionist sees nothing of it and cannot take it over.
    const HttpReply hidden = client.send("GET", QStringLiteral("/rest/v1/meal_plans?id=eq.") + id, {}, {}, other.accessToken);
    // Row-level security filters the stranger's read to zero rows instead of refusing it, so the
    // status is 200 with an empty array.
    EXPECT_EQ(hidden.status, 200);
    EXPECT_EQ(hidden.json().array().size(), 0);
    // Writing the owner's row with the other user's token is refused 403 with code 42501, and the
    // error body carries message, details and hint.
    const HttpReply forbidden = upsertPlans(other, {plan(id, owner.id, QStringLiteral("Mine now"))});
    EXPECT_EQ(forbidden.status, 403);
    EXPECT_EQ(forbidden.object().value(QStringLiteral("code")).toString(), QStringLiteral("42501"));
    for (const char* key : {"message", "details", "hint"})
        EXPECT_TRUE(forbidden.object().contains(QLatin1String(key)));

    // A delete by the other user removes nothing; the owner's delete removes the row.
    EXPECT_EQ(client.send("DELETE", QStringLiteral("/rest/v1/meal_plans?id=eq.") + id, {}, {}, other.accessToken).status, 204);
    // This delete returns the row only because the stranger's delete above answered 204 without
    // removing anything.
    const HttpReply removed = client.send("DELETE", QStringLiteral("/rest/v1/meal_plans?id=eq.") + id, {},
                                          {{"Prefer", "return=representation"}}, owner.accessToken);
    EXPECT_EQ(removed.json().array().size(), 1);
}

TEST_F(GatewayRest, KeysetPagesEmbeddingAndTheObjectMediaType)
{
    QJsonArray rows;
    QStringList ids;
    for (int i = 0; i < 5; ++i) {
        ids.append(newId());
        rows.append(plan(ids.last(), owner.id, QStringLiteral("Plan %1").arg(i)));
    }
    // Five plans, plus one day under ids[0], so only that plan has an embedded day.
    ASSERT_EQ(upsertPlans(owner, rows).status, 201);
    const QJsonObject day{{QStringLiteral("meal_plan_id"), ids[0]}, {QStringLiteral("day_name"), QStringLiteral("Monday")}};
    ASSERT_EQ(client.send("POST", QStringLiteral("/rest/v1/meal_plan_days"), json(day), {}, owner.accessToken).status, 201);

    QStringList paged;
    QString cursor;
    // Each page asks for two rows ordered by id and greater than the last id seen. With five rows
    // the pages hold 2, 2 and 1, and the short third page ends the loop; the cap of 10 pages stops
    // a loop whose pages never shrink.
    for (int page = 0; page < 10; ++page) {
        const QString filter = cursor.isEmpty() ? QString() : QStringLiteral("&id=gt.") + cursor;
        const HttpReply reply = client.send(
            "GET", QStringLiteral("/rest/v1/meal_plans?select=*,meal_plan_days(*,meals(*))&professional_id=eq.%1%2&order=id.asc&limit=2")
                       .arg(owner.id, filter),
            {}, {}, owner.accessToken);
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        const QJsonArray items = reply.json().array();
        for (const QJsonValue& item : items) {
            paged.append(item[QStringLiteral("id")].toString());
            const QJsonArray days = item[QStringLiteral("meal_plan_days")].toArray();
            // Only ids[0] carries a day, and that day has no meals, yet its meals key must still
            // be an array.
            EXPECT_EQ(days.size(), paged.last() == ids[0] ? 1 : 0);
            for (const QJsonValue& d : days)
                EXPECT_TRUE(d[QStringLiteral("meals")].isArray());
        }
        if (items.size() < 2)
            break;
        cursor = paged.last();
    }
    // Paging must visit each of the five ids exactly once and in ascending order, with no gaps or
    // repeats between pages.
    QStringList sorted = ids;
    sorted.sort();
    EXPECT_EQ(paged, sorted);

    // With this Accept value the reply must hold exactly one row and comes back as an object; five
    // matches give 406 with PGRST116, and no match also gives 406.
    const QList<QPair<QByteArray, QByteArray>> object = {{"Accept", "application/vnd.pgrst.object+json"}};
    const HttpReply one = client.send("GET", QStringLiteral("/rest/v1/meal_plans?id=eq.") + ids[1], {}, object, owner.accessToken);
    EXPECT_EQ(one.status, 200);
    EXPECT_EQ(one.object().value(QStringLiteral("name")).toString(), QStringLiteral("Plan 1"));
    const HttpReply many = client.send("GET", QStringLiteral("/rest/v1/meal_plans?professional_id=eq.") + owner.id, {}, object,
                                       owner.accessToken);
    EXPECT_EQ(many.status, 406);
    EXPECT_EQ(many.object().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST116"));
    EXPECT_EQ(client.send("GET", QStringLiteral("/rest/v1/meal_plans?id=eq.") + newId(), {}, object, owner.accessToken).status, 406);
}

TEST_F(GatewayRest, FiltersOrderingAndTheRowCap)
{
    QJsonArray rows;
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        rows.append(plan(newId(), owner.id, QString::fromLatin1(name)));
    ASSERT_EQ(upsertPlans(owner, rows).status, 201);
    // Reads only the owner's plan names, scoped by professional_id, with the case's own query
    // appended after &.
    const auto names = [&](const QString& query) {
        QStringList result;
        const HttpReply reply = client.send("GET", QStringLiteral("/rest/v1/meal_plans?select=name&professional_id=eq.%1&%2")
                                                       .arg(owner.id, query),
                                            {}, {}, owner.accessToken);
        for (const QJsonValue& row : reply.json().array())
            result.append(row[QStringLiteral("name")].toString());
        return result;
    };
    EXPECT_EQ(names(QStringLiteral("order=name.desc")), (QStringList{"Gamma", "Beta", "Alpha"}));
    // ilike matches case-insensitively, so *A* matches all three names through their lowercase a.
    EXPECT_EQ(names(QStringLiteral("name=ilike.*A*&order=name")), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(names(QStringLiteral("name=in.(Alpha,Gamma)&order=name")), (QStringList{"Alpha", "Gamma"}));
    // like is case-sensitive with * as the wildcard, so G* matches only Gamma.
    EXPECT_EQ(names(QStringLiteral("or=(name.eq.Beta,name.like.G*)&order=name")), (QStringList{"Beta", "Gamma"}));
    // not.eq drops Beta, description=is.null keeps rows that plan() sent without a description,
    // and offset=1 skips Alpha, leaving Gamma.
    EXPECT_EQ(names(QStringLiteral("name=not.eq.Beta&description=is.null&order=name&offset=1")), QStringList{"Gamma"});

    // The seeded public catalogue holds more than a page; no read returns more than 1000 rows.
    const HttpReply foods = client.send("GET", QStringLiteral("/rest/v1/foods?select=id&limit=5000"), {}, {}, owner.accessToken);
    // The cap holds even though the query asks for limit=5000.
    EXPECT_EQ(foods.status, 200);
    EXPECT_LE(foods.json().array().size(), 1000);
}

TEST_F(GatewayRest, RpcResultsAndErrorBodies)
{
    // The RPC answers with the merged prefs object, so the flag just set reads back true.
    const HttpReply merged = client.send("POST", QStringLiteral("/rest/v1/rpc/merge_notification_prefs"),
                                         R"({"p_patch": {"patient_logged_meal": true}})", {}, owner.accessToken);
    ASSERT_EQ(merged.status, 200) << merged.body.toStdString();
    EXPECT_TRUE(merged.object().value(QStringLiteral("patient_logged_meal")).toBool());

    // An unknown key inside p_patch gives 400 with code 22023.
    const HttpReply raised = client.send("POST", QStringLiteral("/rest/v1/rpc/merge_notification_prefs"),
                                         R"({"p_patch": {"no_such_flag": true}})", {}, owner.accessToken);
    EXPECT_EQ(raised.status, 400);
    EXPECT_EQ(raised.object().value(QStringLiteral("code")).toString(), QStringLiteral("22023"));

    // Without a bearer token either 401 or 403 passes, as long as the body names an error code.
    const HttpReply anonymous = client.send("POST", QStringLiteral("/rest/v1/rpc/touch_last_seen"), "{}");
    EXPECT_TRUE(anonymous.status == 401 || anonymous.status == 403) << anonymous.status;
    EXPECT_FALSE(anonymous.object().value(QStringLiteral("code")).toString().isEmpty());

    // An argument name that merge_notification_prefs does not take gives 404 with PGRST202.
    const HttpReply unknownArg = client.send("POST", QStringLiteral("/rest/v1/rpc/merge_notification_prefs"),
                                             R"({"p_other": 1})", {}, owner.accessToken);
    EXPECT_EQ(unknownArg.status, 404);
    EXPECT_EQ(unknownArg.object().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST202"));
}

// The change-read calls as a client makes them: the capability, a cursor, the changes since it,
// and the switch that makes the backend answer as one without change reads.
TEST_F(GatewayRest, ChangeReadsOverRpcAndTheirSwitch)
{
    const auto rpc = [&](const char* name, const QByteArray& body, const QByteArray& bearer) {
        return client.send("POST", QStringLiteral("/rest/v1/rpc/") + QLatin1String(name), body, {}, bearer);
    };
    const HttpReply offered = rpc("sync_capabilities", "{}", owner.accessToken);
    ASSERT_EQ(offered.status, 200) << offered.body.toStdString();
    EXPECT_TRUE(offered.object().value(QStringLiteral("change_reads")).toBool());

    // p_since null returns the current horizon, which becomes the cursor for the reads after the
    // upsert.
    const QString cursor = rpc("sync_change_summary", R"({"p_since": null})", owner.accessToken)
                               .object().value(QStringLiteral("horizon")).toString();
    ASSERT_FALSE(cursor.isEmpty());
    const QString id = newId();
    ASSERT_EQ(upsertPlans(owner, {plan(id, owner.id, QStringLiteral("Bulk"))}).status, 201);

    const QByteArray since = "{\"p_since\": \"" + cursor.toUtf8() + "\"}";
    const HttpReply summary = rpc("sync_change_summary", since, owner.accessToken);
    ASSERT_EQ(summary.status, 200) << summary.body.toStdString();
    EXPECT_TRUE(summary.object().value(QStringLiteral("cursor_valid")).toBool());
    // The one meal_plans change since the cursor is the upsert above; the other user gets 0 for
    // the same cursor, so the counts are per user.
    EXPECT_EQ(summary.object().value(QStringLiteral("changed")).toObject().value(QStringLiteral("meal_plans")).toInt(), 1);
    const HttpReply rows = rpc("sync_changed_rows", R"({"p_table": "meal_plans", "p_since": ")" + cursor.toUtf8() + "\"}",
                               owner.accessToken);
    ASSERT_EQ(rows.status, 200) << rows.body.toStdString();
    ASSERT_EQ(rows.json().array().size(), 1);
    EXPECT_EQ(rows.json().array()[0].toObject().value(QStringLiteral("id")).toString(), id);
    EXPECT_EQ(rpc("sync_change_summary", since, other.accessToken).object().value(QStringLiteral("changed"))
                  .toObject().value(QStringLiteral("meal_plans")).toInt(), 0);

    // Only the service role turns change reads off; while off, the reads answer 501.
    const QByteArray service = client.backend().serviceKey.toUtf8();
    // The service key is sent as the bearer token; the owner's token is refused with 403.
    EXPECT_EQ(rpc("set_change_reads_enabled", R"({"p_enabled": false})", owner.accessToken).status, 403);
    ASSERT_EQ(rpc("set_change_reads_enabled", R"({"p_enabled": false})", service).status, 204);
    // Both reads happen while reads are off, and the switch is turned back on before any EXPECT,
    // so a failed check below cannot leave change reads disabled.
    const HttpReply withdrawn = rpc("sync_capabilities", "{}", owner.accessToken);
    const HttpReply refused = rpc("sync_change_summary", since, owner.accessToken);
    ASSERT_EQ(rpc("set_change_reads_enabled", R"({"p_enabled": true})", service).status, 204);
    // toBool(true) defaults to true, so a missing change_reads key also fails this check.
    EXPECT_FALSE(withdrawn.object().value(QStringLiteral("change_reads")).toBool(true));
    EXPECT_EQ(refused.status, 501);
    EXPECT_EQ(refused.object().value(QStringLiteral("code")).toString(), QStringLiteral("PT501"));
}

} // namespace
