/*
 * Loads libpq at run time and wraps one connection for reading. loadApi binds the needed functions
 * once per process into a shared static Api; when the library or a function is missing it records
 * why, and every SiteConnection constructor raises that. The constructor connects and sets UTF8.
 * query gathers the rows that stream delivers: stream sends values as parameters, reads results in
 * single-row mode and takes every result, even after an error or a throwing callback. firstLine
 * shortens libpq's messages for SiteError.
 */
#include "site/libpq_runtime.h"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

namespace site {

// Pointers stay null until bound. An empty `why` means every pointer is usable.
struct SiteConnection::Api {
  decltype(&PQconnectdb) connectdb = nullptr;
  decltype(&PQstatus) status = nullptr;
  decltype(&PQerrorMessage) errorMessage = nullptr;
  decltype(&PQfinish) finish = nullptr;
  decltype(&PQsetClientEncoding) setClientEncoding = nullptr;
  decltype(&PQexecParams) execParams = nullptr;
  decltype(&PQsendQueryParams) sendQueryParams = nullptr;
  decltype(&PQsetSingleRowMode) setSingleRowMode = nullptr;
  decltype(&PQgetResult) getResult = nullptr;
  decltype(&PQresultStatus) resultStatus = nullptr;
  decltype(&PQresultErrorMessage) resultErrorMessage = nullptr;
  decltype(&PQntuples) ntuples = nullptr;
  decltype(&PQnfields) nfields = nullptr;
  decltype(&PQgetisnull) getisnull = nullptr;
  decltype(&PQgetvalue) getvalue = nullptr;
  decltype(&PQgetlength) getlength = nullptr;
  decltype(&PQclear) clear = nullptr;
  decltype(&PQrequestCancel) requestCancel = nullptr;
  std::string why;  // when the library or a function is missing
};

namespace {

template <typename F>
bool bind(void* library, const char* name, F& function) {
  // dlsym's untyped result is cast to the exact pointer type of the libpq declaration; a missing
  // symbol gives null and false.
  function = reinterpret_cast<F>(::dlsym(library, name));
  return function != nullptr;
}

const SiteConnection::Api* loadApi() {
  static SiteConnection::Api api;
  static std::once_flag once;
  // call_once makes concurrent first callers wait for a single load. A failure is remembered too,
  // so later connections fail at once without trying dlopen again.
  std::call_once(once, [] {
    void* library = nullptr;
    // Tries the versioned name first, then the unversioned one. RTLD_NOW resolves everything at
    // load, and RTLD_LOCAL keeps libpq's symbols out of the global namespace.
    for (const char* name : {"libpq.so.5", "libpq.so"})
      if ((library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
    if (library == nullptr) {
      // dlerror gives the message of the last failed dlopen.
      const char* error = ::dlerror();
      api.why = std::string("cannot load libpq, PostgreSQL's client library: ") +
                (error != nullptr ? error : "not found");
      return;
    }
    // && stops at the first missing function and leaves the later pointers null; `why` is then
    // set, so none of them is called.
    bool all =
        bind(library, "PQconnectdb", api.connectdb) && bind(library, "PQstatus", api.status) &&
        bind(library, "PQerrorMessage", api.errorMessage) &&
        bind(library, "PQfinish", api.finish) &&
        bind(library, "PQsetClientEncoding", api.setClientEncoding) &&
        bind(library, "PQexecParams", api.execParams) &&
        bind(library, "PQsendQueryParams", api.sendQueryParams) &&
        bind(library, "PQsetSingleRowMode", api.setSingleRowMode) &&
        bind(library, "PQgetResult", api.getResult) &&
        bind(library, "PQresultStatus", api.resultStatus) &&
        bind(library, "PQresultErrorMessage", api.resultErrorMessage) &&
        bind(library, "PQntuples", api.ntuples) && bind(library, "PQnfields", api.nfields) &&
        bind(library, "PQgetisnull", api.getisnull) && bind(library, "PQgetvalue", api.getvalue) &&
        bind(library, "PQgetlength", api.getlength) && bind(library, "PQclear", api.clear) &&
        bind(library, "PQrequestCancel", api.requestCancel);
    if (!all) api.why = "the libpq found lacks a function this program calls";
  });
  // Always returns the static Api, even after a failure; callers check `why`.
  return &api;
}

}  // namespace

// Example: "ERROR:  relation \"x\" does not exist\nLINE 1: ..." becomes "relation \"x\" does not
// exist". Trailing spaces and CRs are trimmed.
std::string firstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  // The server's severity says nothing the line's beginning does not.
  for (const char* severity : {"ERROR:  ", "FATAL:  "})
    if (line.starts_with(severity)) line.erase(0, std::string_view(severity).size());
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

SiteConnection::SiteConnection(const std::string& conninfo) : api_(loadApi()) {
  if (!api_->why.empty()) throw SiteError(api_->why);
  // A server that does not answer is given half a minute, unless the
  // user's environment or connection string says otherwise.
  ::setenv("PGCONNECT_TIMEOUT", "30", 0);
  PGconn* connection = api_->connectdb(conninfo.c_str());
  if (connection == nullptr) throw SiteError("cannot reach the database: out of memory");
  // A constructor that throws runs no destructor: the connection is closed
  // here.
  std::string why;
  if (api_->status(connection) != CONNECTION_OK)
    why = "cannot reach the database: " + firstLine(api_->errorMessage(connection));
  else if (api_->setClientEncoding(connection, "UTF8") != 0)
    why = "the database refused: " + firstLine(api_->errorMessage(connection));
  if (!why.empty()) {
    api_->finish(connection);
    throw SiteError(why);
  }
  // connection_ is set only once everything succeeded, so the destructor finishes only a working
  // connection.
  connection_ = connection;
}

SiteConnection::~SiteConnection() {
  if (connection_ != nullptr) api_->finish(static_cast<PGconn*>(connection_));
}

namespace {

// The pointers point into the callers' strings and stay valid only while `parameters` lives
// unchanged, which covers the send that uses them.
std::vector<const char*> values(const std::vector<std::string>& parameters) {
  std::vector<const char*> pointers;
  pointers.reserve(parameters.size());
  for (const std::string& p : parameters) pointers.push_back(p.c_str());
  return pointers;
}

}  // namespace

std::vector<SiteRow> SiteConnection::query(const std::string& sql,
                                           const std::vector<std::string>& parameters) {
  std::vector<SiteRow> rows;
  // query is stream with every row copied out, so its memory grows with the answer.
  stream(sql, parameters, [&rows](const SiteRow& row) { rows.push_back(row); });
  return rows;
}

void SiteConnection::command(const std::string& sql) {
  auto* connection = static_cast<PGconn*>(connection_);
  // No parameters are passed. TUPLES_OK is accepted as well, so a statement that happens to return
  // rows does not fail.
  PGresult* result =
      api_->execParams(connection, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
  // A null result is treated as fatal and reported with the connection's message. The result's
  // message is copied before clear frees it.
  ExecStatusType status = result != nullptr ? api_->resultStatus(result) : PGRES_FATAL_ERROR;
  std::string why = result != nullptr ? api_->resultErrorMessage(result) : "";
  if (result != nullptr) api_->clear(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw SiteError("the database refused: " +
                    firstLine(why.empty() ? api_->errorMessage(connection) : why));
}

void SiteConnection::stream(const std::string& sql, const std::vector<std::string>& parameters,
                            const std::function<void(const SiteRow&)>& each) {
  auto* connection = static_cast<PGconn*>(connection_);
  std::vector<const char*> pointers = values(parameters);
  // Null types let the server infer each parameter's type from the text values; a 0 return means
  // the statement was never sent.
  if (api_->sendQueryParams(connection, sql.c_str(), static_cast<int>(pointers.size()), nullptr,
                            pointers.data(), nullptr, nullptr, 0) == 0)
    throw SiteError("the database failed: " + firstLine(api_->errorMessage(connection)));
  // Single-row mode has to be chosen right after the send, before the first getResult.
  api_->setSingleRowMode(connection);
  std::string why;
  SiteRow row;
  // Every result is taken, to the last, so that the connection is free for
  // the next statement even after a failure.
  while (PGresult* result = api_->getResult(connection)) {
    ExecStatusType status = api_->resultStatus(result);
    if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
      // Once an error is recorded, no further rows reach `each`, but results are still drained.
      for (int r = 0; why.empty() && r < api_->ntuples(result); ++r) {
        int fields = api_->nfields(result);
        // The row is reused between calls, and assign resets every value to NULL before filling
        // it. Values are copied with their length.
        row.assign(static_cast<size_t>(fields), std::nullopt);
        for (int f = 0; f < fields; ++f)
          if (api_->getisnull(result, r, f) == 0)
            row[static_cast<size_t>(f)].emplace(api_->getvalue(result, r, f),
                                                static_cast<size_t>(api_->getlength(result, r, f)));
        try {
          each(row);
        } catch (...) {
          // The reader has enough: the server stops, rather than sending
          // the rest only to have it thrown away.
          api_->clear(result);
          // After cancelling, every remaining result is drained so the connection can take the
          // next statement, and the callback's exception is rethrown unchanged.
          api_->requestCancel(connection);
          while (PGresult* rest = api_->getResult(connection)) api_->clear(rest);
          throw;
        }
      }
    } else if (status != PGRES_COMMAND_OK && why.empty()) {
      // Only the first error is kept. It falls back to the connection's message, then to "no
      // answer", so `why` is never empty here.
      why = api_->resultErrorMessage(result);
      if (why.empty()) why = api_->errorMessage(connection);
      if (why.empty()) why = "no answer";
    }
    api_->clear(result);
  }
  if (!why.empty()) {
    // The connection's status after draining tells a lost connection from a statement the server
    // refused.
    bool gone = api_->status(connection) != CONNECTION_OK;
    throw SiteError((gone ? "lost the database: " : "the database refused: ") + firstLine(why));
  }
}

}  // namespace site
