#pragma once
// A PostgreSQL server for a test suite (started once, skipped with the
// reason when it cannot start) and a database of each test's own, with
// catalogues made by the batch check and published into it.

#include <gtest/gtest.h>

#include <pqxx/pqxx>
#include <string>

#include "app/batch_test_support.h"
#include "postgres_server.h"

namespace sitetest {

using namespace batchtest;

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
