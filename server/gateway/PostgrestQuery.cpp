/*
 * Parses the query items of a PostgREST-style request into a ParsedQuery. It covers select lists
 * with aliases and nested embeds, order terms, limit and offset, on_conflict and columns name
 * lists, and filters collected as children of query.where. Plain keys become leaf filters, and or,
 * and, not.or and not.and become logic groups parsed recursively. splitTopLevel does the splitting
 * and breaks only at commas outside parentheses and quotes. Every malformed piece throws
 * QueryError::syntax, so a request either parses whole or fails.
 */
#include "PostgrestQuery.h"

#include <QRegularExpression>

namespace sapor::gateway {

QueryError QueryError::syntax(const QString& message, const QString& details)
{
    // Every parse error is a 400 with code PGRST100 and an empty hint.
    return {400, QStringLiteral("PGRST100"), message, details, {}, false};
}

namespace {

// parseLeaf refuses any operator not in this list.
const QStringList kOperators = {QStringLiteral("eq"),   QStringLiteral("neq"), QStringLiteral("gt"),
                                QStringLiteral("gte"),  QStringLiteral("lt"),  QStringLiteral("lte"),
                                QStringLiteral("like"), QStringLiteral("ilike"), QStringLiteral("in"),
                                QStringLiteral("is")};

bool isIdentifier(const QString& text)
{
    // Allows ASCII letters, digits and underscores, not starting with a digit: "user_id" passes,
    // while "1id" and "a-b" fail.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(text).hasMatch();
}

QString requireIdentifier(const QString& text, const QString& where)
{
    // Surrounding spaces are allowed and dropped, but the error quotes the text as given.
    const QString name = text.trimmed();
    if (!isIdentifier(name))
        throw QueryError::syntax(QStringLiteral("\"failed to parse %1 parameter (%2)\"").arg(where, text),
                                 QStringLiteral("unexpected identifier"));
    return name;
}

// Splits on commas outside parentheses and double quotes; quotes stay, escapes are resolved.
QStringList splitTopLevel(const QString& text, const QString& where)
{
    const auto unbalanced = [&] {
        return QueryError::syntax(QStringLiteral("\"failed to parse %1 parameter (%2)\"").arg(where, text),
                                  QStringLiteral("unbalanced parentheses or quotes"));
    };
    QStringList parts;
    QString current;
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, a backslash is dropped and the next character is kept as it is, even
            // a quote or a comma.
            if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                current += text[++i];
                continue;
            }
            // A quote ends the quoted run; the quote itself is still appended below.
            quoted = c != QLatin1Char('"');
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')') && --depth < 0) {
            throw unbalanced();
        } else if (c == QLatin1Char(',') && depth == 0) {
            parts.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // An unclosed parenthesis or quote throws, including a backslash left as the last character
    // inside quotes.
    if (depth != 0 || quoted)
        throw unbalanced();
    parts.append(current);
    return parts;
}

QString unquote(const QString& text)
{
    // Only one pair of enclosing quotes is removed, and a lone quote character stays.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2);
    return text;
}

QList<SelectItem> parseSelect(const QString& text);

SelectItem parseSelectItem(const QString& raw)
{
    const QString item = raw.trimmed();
    // A star gives a default-constructed item.
    if (item == QStringLiteral("*"))
        return {};
    SelectItem result;
    QString body = item;
    const qsizetype open = item.indexOf(QLatin1Char('('));
    const qsizetype colon = item.indexOf(QLatin1Char(':'));
    // A colon marks an alias only when it comes before any parenthesis. "author:users(id)" has
    // alias author, while the colon in "users(a:b)" belongs to the child list.
    if (colon >= 0 && (open < 0 || colon < open)) {
        // A double colon is a cast, e.g. "price::text", and is refused.
        if (item.mid(colon + 1, 1) == QStringLiteral(":"))
            throw QueryError::syntax(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(raw),
                                     QStringLiteral("casts are not supported"));
        result.alias = requireIdentifier(item.left(colon), QStringLiteral("select"));
        body = item.mid(colon + 1).trimmed();
    }
    const qsizetype bodyOpen = body.indexOf(QLatin1Char('('));
    if (bodyOpen < 0) {
        result.kind = SelectItem::Kind::Column;
        result.name = requireIdentifier(body, QStringLiteral("select"));
        return result;
    }
    // An item with a parenthesis must end with one, so "users(id)x" is refused.
    if (!body.endsWith(QLatin1Char(')')))
        throw QueryError::syntax(QStringLiteral("\"failed to parse select parameter (%1)\"").arg(raw));
    result.kind = SelectItem::Kind::Embed;
    result.name = requireIdentifier(body.left(bodyOpen), QStringLiteral("select"));
    // The text between the first and the last parenthesis is parsed again as a select list, so
    // embeds can nest; "users(id,name)" gives children id and name.
    result.children = parseSelect(body.mid(bodyOpen + 1, body.size() - bodyOpen - 2));
    return result;
}

QList<SelectItem> parseSelect(const QString& text)
{
    QList<SelectItem> items;
    // A blank select gives an empty list rather than one bad item.
    if (text.trimmed().isEmpty())
        return items;
    for (const QString& part : splitTopLevel(text, QStringLiteral("select")))
        items.append(parseSelectItem(part));
    return items;
}

// "op.value" or "not.op.value" for the column.
Condition parseLeaf(const QString& column, const QString& expression)
{
    Condition leaf;
    leaf.kind = Condition::Kind::Leaf;
    QString rest = expression;
    // "not.eq.5" gives a negated eq with the value 5.
    if (rest.startsWith(QStringLiteral("not."))) {
        leaf.negated = true;
        rest = rest.mid(4);
    }
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    const QString op = dot < 0 ? rest : rest.left(dot);
    // The part before the first dot must be a known operator, so "eq" alone or "foo.1" fails.
    // "eq." is accepted with an empty value.
    if (dot < 0 || !kOperators.contains(op))
        throw QueryError::syntax(QStringLiteral("\"failed to parse filter (%1)\"").arg(expression),
                                 QStringLiteral("unknown or missing operator"));
    leaf.filter.column = column;
    leaf.filter.op = op;
    leaf.filter.value = rest.mid(dot + 1);
    // filter.value keeps the whole parenthesised text, while list gets the parsed items.
    // in.(1,"a,b") gives list 1 and a,b, and in.() gives an empty list.
    if (op == QStringLiteral("in")) {
        const QString list = leaf.filter.value;
        if (!list.startsWith(QLatin1Char('(')) || !list.endsWith(QLatin1Char(')')))
            throw QueryError::syntax(QStringLiteral("\"failed to parse filter (%1)\"").arg(expression),
                                     QStringLiteral("an in list is written (a,b,c)"));
        const QString inner = list.mid(1, list.size() - 2);
        if (!inner.isEmpty()) {
            for (const QString& value : splitTopLevel(inner, QStringLiteral("in")))
                leaf.filter.list.append(unquote(value.trimmed()));
        }
    } else if (op == QStringLiteral("is")) {
        static const QStringList allowed = {QStringLiteral("null"), QStringLiteral("true"), QStringLiteral("false"),
                                            QStringLiteral("unknown")};
        if (!allowed.contains(leaf.filter.value.toLower()))
            throw QueryError::syntax(QStringLiteral("\"failed to parse filter (%1)\"").arg(expression),
                                     QStringLiteral("is takes null, true, false or unknown"));
        // is values are stored in lower case, so is.NULL matches is.null.
        leaf.filter.value = leaf.filter.value.toLower();
    } else {
        // Other operators take the rest literally, minus one pair of enclosing quotes: eq."a.b"
        // gives a.b.
        leaf.filter.value = unquote(leaf.filter.value);
    }
    return leaf;
}

Condition parseLogic(Condition::Kind kind, bool negated, const QString& list);

// One item of a logic list: col.op.value, not.col.op.value, and(...), or(...), not.and(...).
Condition parseLogicItem(const QString& raw)
{
    QString item = raw.trimmed();
    bool negated = false;
    // A not. prefix is consumed here only before an and( or or( group, and it negates the whole
    // group.
    if (item.startsWith(QStringLiteral("not."))) {
        const QString rest = item.mid(4);
        if (rest.startsWith(QStringLiteral("and(")) || rest.startsWith(QStringLiteral("or("))) {
            negated = true;
            item = rest;
        }
    }
    for (const auto& [prefix, kind] : {std::pair{QStringLiteral("and("), Condition::Kind::And},
                                       std::pair{QStringLiteral("or("), Condition::Kind::Or}}) {
        // and(a.eq.1,b.eq.2) passes the inner text a.eq.1,b.eq.2 to parseLogic as an And node with
        // two leaves.
        if (item.startsWith(prefix) && item.endsWith(QLatin1Char(')')))
            return parseLogic(kind, negated, item.mid(prefix.size(), item.size() - prefix.size() - 1));
    }
    const qsizetype dot = item.indexOf(QLatin1Char('.'));
    // An item with no dot or with an empty column, such as ".eq.1", is refused.
    if (dot <= 0)
        throw QueryError::syntax(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(raw));
    return parseLeaf(requireIdentifier(item.left(dot), QStringLiteral("logic tree")), item.mid(dot + 1));
}

Condition parseLogic(Condition::Kind kind, bool negated, const QString& list)
{
    Condition node;
    node.kind = kind;
    node.negated = negated;
    // An empty group such as and() splits into one empty part, which parseLogicItem refuses.
    for (const QString& part : splitTopLevel(list, QStringLiteral("logic tree")))
        node.children.append(parseLogicItem(part));
    return node;
}

QList<OrderTerm> parseOrder(const QString& text)
{
    QList<OrderTerm> terms;
    // Terms split on plain commas, and each term is a column followed by dot modifiers.
    // "name.desc.nullslast,id" gives name descending with nulls last, then id with default
    // settings.
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QStringList pieces = part.trimmed().split(QLatin1Char('.'));
        OrderTerm term;
        // An empty term, such as one left by a trailing comma, fails the identifier check.
        term.column = requireIdentifier(pieces.first(), QStringLiteral("order"));
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            const QString& modifier = pieces[i];
            // A later modifier of the same pair overrides an earlier one, so "a.asc.desc" sorts
            // descending.
            if (modifier == QStringLiteral("asc") || modifier == QStringLiteral("desc"))
                term.descending = modifier == QStringLiteral("desc");
            else if (modifier == QStringLiteral("nullsfirst") || modifier == QStringLiteral("nullslast"))
                term.nullsFirst = modifier == QStringLiteral("nullsfirst");
            else
                throw QueryError::syntax(QStringLiteral("\"failed to parse order (%1)\"").arg(part),
                                         QStringLiteral("unexpected \"%1\"").arg(modifier));
        }
        terms.append(term);
    }
    return terms;
}

qint64 parseCount(const QString& key, const QString& text)
{
    bool ok = false;
    // Text that toLongLong rejects, including numbers out of range, is an error, and so is a
    // negative such as "-1"; "10" gives 10.
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 0)
        throw QueryError::syntax(QStringLiteral("\"failed to parse %1 parameter (%2)\"").arg(key, text),
                                 QStringLiteral("expected a non-negative integer"));
    return value;
}

QStringList parseNameList(const QString& key, const QString& text)
{
    QStringList names;
    // Quotes around a name are stripped, but the name must still be a plain identifier, so a
    // quoted "a b" is refused.
    for (const QString& part : text.split(QLatin1Char(',')))
        names.append(requireIdentifier(unquote(part.trimmed()), key));
    return names;
}

} // namespace

ParsedQuery parsePostgrestQuery(const QueryItems& items)
{
    ParsedQuery query;
    // Items are taken in order. A repeated select, order, limit, offset, on_conflict or columns
    // keeps its last value, while filters and logic groups accumulate in query.where.
    for (const auto& [key, value] : items) {
        if (key == QStringLiteral("select")) {
            query.select = parseSelect(value);
        } else if (key == QStringLiteral("order")) {
            query.order = parseOrder(value);
        } else if (key == QStringLiteral("limit")) {
            query.limit = parseCount(key, value);
        } else if (key == QStringLiteral("offset")) {
            query.offset = parseCount(key, value);
        } else if (key == QStringLiteral("on_conflict")) {
            query.onConflict = parseNameList(key, value);
        } else if (key == QStringLiteral("columns")) {
            query.columns = parseNameList(key, value);
        } else if (key == QStringLiteral("or") || key == QStringLiteral("and") || key == QStringLiteral("not.or")
                   || key == QStringLiteral("not.and")) {
            // The value must be a parenthesised list, e.g. or=(a.eq.1,b.eq.2).
            if (!value.startsWith(QLatin1Char('(')) || !value.endsWith(QLatin1Char(')')))
                throw QueryError::syntax(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(value),
                                         QStringLiteral("a logic tree is written (a.eq.1,b.eq.2)"));
            const bool negated = key.startsWith(QStringLiteral("not."));
            // not.or ends with "or", so it becomes an Or group with negated set.
            const auto kind = key.endsWith(QStringLiteral("or")) ? Condition::Kind::Or : Condition::Kind::And;
            query.where.children.append(parseLogic(kind, negated, value.mid(1, value.size() - 2)));
        } else {
            // Any other key is a column filter: age=gte.18 becomes a leaf on age with gte and 18.
            // A key that is not an identifier is refused.
            query.where.children.append(parseLeaf(requireIdentifier(key, QStringLiteral("filter")), value));
        }
    }
    return query;
}

} // namespace sapor::gateway
