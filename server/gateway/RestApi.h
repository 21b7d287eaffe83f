#pragma once

#include "AccessControl.h"
#include "Catalog.h"
#include "HttpMessage.h"
#include "Pg.h"

namespace sapor::gateway {

// HTTP status of a database error the way PostgREST maps SQLSTATEs (PTxyz answers xyz).
int httpStatusForSqlState(const QString& sqlState, bool anonymous);
HttpResponse restErrorFromDatabase(const PgError& error, const Caller& caller);

// `rest/v1`: tables (read, insert/upsert, update, delete) and `rpc/<function>`.
class RestApi
{
public:
    static constexpr int kMaxRows = 1000;

    RestApi(PgPool& pool, CatalogCache& catalog, const AccessControl& access);

    // resource: the path after rest/v1/. Runs on a worker thread.
    HttpResponse handle(const HttpRequest& request, const QString& resource);

private:
    HttpResponse handleTable(const HttpRequest& request, const Caller& caller, const QString& table);
    HttpResponse handleRpc(const HttpRequest& request, const Caller& caller, const QString& function);

    PgPool& m_pool;
    CatalogCache& m_catalog;
    const AccessControl& m_access;
};

} // namespace sapor::gateway
