/*
 * Removes credentials, tokens and e-mail addresses from error events before they leave the device.
 * scrubText does pattern replacements on plain strings, and scrubUrl first strips the query,
 * fragment and user info. deepScrub applies scrubText to every string in a JSON tree and cuts off
 * deep nesting. scrubEvent walks the known event fields and picks one of these for each.
 * scrubBreadcrumb also drops body fields and cleans the address of network breadcrumbs.
 */
#include "ui/shell/ErrorScrubber.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

namespace sapor {

namespace {

QString scrubString(const QJsonValue& value)
{
    return scrubText(value.toString());
}

bool isNetworkBreadcrumb(const QJsonObject& crumb)
{
    // A crumb counts as network traffic by its category (fetch, xhr or http) or by the type
    // "http".
    static const QStringList networkCategories = {QStringLiteral("fetch"), QStringLiteral("xhr"), QStringLiteral("http")};
    return networkCategories.contains(crumb.value(QLatin1String("category")).toString())
        || crumb.value(QLatin1String("type")).toString() == QLatin1String("http");
}

QJsonObject scrubBreadcrumb(QJsonObject crumb)
{
    if (crumb.contains(QLatin1String("message")))
        crumb[QLatin1String("message")] = scrubString(crumb.value(QLatin1String("message")));
    if (!crumb.contains(QLatin1String("data")))
        return crumb;
    QJsonObject data = crumb.value(QLatin1String("data")).toObject();
    if (isNetworkBreadcrumb(crumb)) {
        // Request and response bodies are removed outright rather than scrubbed, under either
        // naming style.
        for (const char* body : {"body", "request_body", "response_body", "requestBody", "responseBody"})
            data.remove(QLatin1String(body));
        if (data.contains(QLatin1String("url")))
            data[QLatin1String("url")] = scrubUrl(data.value(QLatin1String("url")).toString());
    }
    // Data starts at depth 1 because it already sits one level inside the crumb, so its nesting is
    // cut one level sooner than that of extra.
    crumb[QLatin1String("data")] = deepScrub(data, 1);
    return crumb;
}

} // namespace

QString scrubText(const QString& text)
{
    // The patterns are function-local statics, so each is compiled once per process.
    static const QRegularExpression jwt(QStringLiteral("eyJ[A-Za-z0-9_-]{2,}\\.[A-Za-z0-9_-]{5,}\\.[A-Za-z0-9_-]{5,}"));
    static const QRegularExpression apiKey(QStringLiteral("\\bsb_(?:publishable|secret)_\\w{8,}"));
    static const QRegularExpression credential(QStringLiteral("\\b(bearer|basic)(\\s+)[A-Za-z0-9._~+/=-]{6,}"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression email(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}"));
    QString scrubbed = text;
    scrubbed.replace(jwt, REDACTED);
    scrubbed.replace(apiKey, REDACTED);
    // The first two groups put back the scheme word and its spacing. "Bearer abc123def" becomes
    // "Bearer [redacted]", and the original letter case of the scheme is kept.
    scrubbed.replace(credential, QStringLiteral("\\1\\2") + REDACTED);
    scrubbed.replace(email, REDACTED);
    return scrubbed;
}

QString scrubUrl(const QString& url)
{
    QUrl parsed(url);
    // When QUrl refuses the text, everything from the first '?' and then from the first '#' is cut
    // by hand, so "a b?x=1#y" becomes "a b" before scrubText.
    if (!parsed.isValid())
        return scrubText(url.section(u'?', 0, 0).section(u'#', 0, 0));
    parsed.setQuery(QString());
    parsed.setFragment(QString());
    parsed.setUserInfo(QString());
    return scrubText(parsed.toString());
}

QJsonValue deepScrub(const QJsonValue& value, int depth)
{
    // Strings are scrubbed at any depth because this test comes before the depth check. Numbers,
    // booleans and null pass through unchanged.
    if (value.isString())
        return scrubString(value);
    if (!value.isObject() && !value.isArray())
        return value;
    // Only containers are cut. A list or object reached at depth 6 (six levels below the top when
    // starting at 0) is replaced whole, while a string at that depth is still scrubbed.
    if (depth >= DEEP_SCRUB_DEPTH)
        return REDACTED;
    if (value.isArray()) {
        QJsonArray scrubbed;
        for (const QJsonValue& item : value.toArray())
            scrubbed.append(deepScrub(item, depth + 1));
        return scrubbed;
    }
    QJsonObject scrubbed;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        scrubbed.insert(it.key(), deepScrub(it.value(), depth + 1));
    return scrubbed;
}

QJsonObject scrubEvent(const QJsonObject& input)
{
    QJsonObject event = input;
    // A string message is scrubbed directly and an object message is walked; a message of any
    // other kind is kept as it is.
    if (event.value(QLatin1String("message")).isString())
        event[QLatin1String("message")] = scrubString(event.value(QLatin1String("message")));
    else if (event.value(QLatin1String("message")).isObject())
        event[QLatin1String("message")] = deepScrub(event.value(QLatin1String("message")));

    if (event.contains(QLatin1String("user"))) {
        const QJsonValue id = event.value(QLatin1String("user")).toObject().value(QLatin1String("id"));
        // Only the id survives. A user with no id, or a user that is not an object, becomes an
        // empty object.
        event[QLatin1String("user")] = id.isUndefined() ? QJsonObject{} : QJsonObject{{QStringLiteral("id"), id}};
    }
    if (event.contains(QLatin1String("request"))) {
        const QJsonObject request = event.value(QLatin1String("request")).toObject();
        // Only url and method are copied, so any other request field is dropped.
        QJsonObject kept;
        if (request.contains(QLatin1String("url")))
            kept[QStringLiteral("url")] = scrubUrl(request.value(QLatin1String("url")).toString());
        if (request.contains(QLatin1String("method")))
            kept[QStringLiteral("method")] = request.value(QLatin1String("method"));
        event[QLatin1String("request")] = kept;
    }
    if (event.contains(QLatin1String("exception"))) {
        QJsonObject exception = event.value(QLatin1String("exception")).toObject();
        QJsonArray values;
        // A missing or non-array values list ends up as an empty array. Only each entry's value is
        // scrubbed; its type and mechanism are kept.
        for (const QJsonValue& item : exception.value(QLatin1String("values")).toArray()) {
            QJsonObject value = item.toObject();
            if (value.contains(QLatin1String("value")))
                value[QLatin1String("value")] = scrubString(value.value(QLatin1String("value")));
            values.append(value);
        }
        exception[QLatin1String("values")] = values;
        event[QLatin1String("exception")] = exception;
    }
    // Both fields are walked from depth 0.
    for (const char* key : {"extra", "contexts"}) {
        if (event.contains(QLatin1String(key)))
            event[QLatin1String(key)] = deepScrub(event.value(QLatin1String(key)));
    }
    if (event.contains(QLatin1String("breadcrumbs"))) {
        QJsonObject breadcrumbs = event.value(QLatin1String("breadcrumbs")).toObject();
        QJsonArray values;
        // A crumb that is not an object becomes an empty object here.
        for (const QJsonValue& crumb : breadcrumbs.value(QLatin1String("values")).toArray())
            values.append(scrubBreadcrumb(crumb.toObject()));
        breadcrumbs[QLatin1String("values")] = values;
        event[QLatin1String("breadcrumbs")] = breadcrumbs;
    }
    return event;
}

} // namespace sapor
