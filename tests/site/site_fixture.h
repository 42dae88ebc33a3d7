#pragma once
// A PostgreSQL server for a test suite (started once, skipped with the
// reason when it cannot start) and a database of each test's own, with
// catalogues made by the batch check and published into it.

#include <gtest/gtest.h>

#include <pqxx/pqxx>
#include <set>
#include <string>
#include <tuple>

#include "app/batch_test_support.h"
#include "app/file_list_reading.h"
#include "postgres_server.h"

namespace sitetest {

using namespace batchtest;

// One file as published or as listed: list, record, whole path, whole name.
using Row = std::tuple<std::string, long, std::string, std::string>;

// Every file list of the catalogue in ws, as the test reads it.
inline std::set<Row> listed(const Workspace& ws) {
  std::set<Row> rows;
  for (const auto& entry : fs::directory_iterator(ws.work() + "/DISKINFO")) {
    std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.size() != 12 || !name.ends_with(".DBF")) continue;
    auto list = file_list_reading::readFileList(entry.path().string());
    for (size_t i = 0; i < list.files.size(); ++i)
      rows.emplace(name.substr(0, 8), static_cast<long>(i + 1), list.files[i].wholePath,
                   list.files[i].wholeName);
  }
  return rows;
}

// Every file the database holds for the site.
inline std::set<Row> published(const std::string& connection, const std::string& site) {
  pqxx::connection c(connection);
  pqxx::read_transaction work(c);
  std::set<Row> rows;
  for (const auto& r :
       work.exec_params("SELECT f.list, f.record, f.path, f.name FROM cdindex.files f"
                        " JOIN cdindex.sites s ON s.id = f.site WHERE s.name = $1",
                        site))
    rows.emplace(r[0].as<std::string>(), r[1].as<long>(), r[2].as<std::string>(),
                 r[3].as<std::string>());
  return rows;
}

class SiteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new PostgresServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!server_->running()) GTEST_SKIP() << server_->why();
    database_ = "t" + std::to_string(++databases_);
    pqxx::connection admin(server_->connection("postgres"));
    pqxx::nontransaction work(admin);
    work.exec0("CREATE DATABASE " + work.quote_name(database_));
  }

  std::string db() const { return server_->connection(database_); }

  // A catalogue in ws holding the disc at tree, in drive E; checked again
  // with another tree in E, it holds one disc more.
  static void catalogue(Workspace& ws, const std::string& tree) {
    ws.mapDrive('E', tree);
    if (!fs::exists(ws.work() + "/CTL")) {
      RunResult setup = ws.setup("true %DRIVE% %DISKNUM%", {"E"});
      ASSERT_EQ(setup.exitCode, 0) << setup.output;
    }
    RunResult check = ws.check();
    ASSERT_EQ(check.exitCode, 0) << check.output;
  }

  RunResult publish(const Workspace& ws, const std::string& site,
                    const std::string& connection = "") const {
    return ws.run("env -u CDINDEX_DB " + quote(binary("cdindex-publish")) + " --db " +
                  quote(connection.empty() ? db() : connection) + " --site " + quote(site));
  }

  void sql(const std::string& statement) const {
    pqxx::connection connection(db());
    pqxx::nontransaction work(connection);
    work.exec0(statement);
  }

  static PostgresServer* server_;
  static int databases_;
  std::string database_;
};

inline PostgresServer* SiteTest::server_ = nullptr;
inline int SiteTest::databases_ = 0;

}  // namespace sitetest
