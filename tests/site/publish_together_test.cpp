// cdindex-publish beside others: two catalogues published at once into
// one database, a server stopped in the middle of a publish, and tables of
// the first version brought to the last.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <thread>

#include "app/file_list_reading.h"
#include "site_fixture.h"

namespace {

using namespace sitetest;

void plainTree(const std::string& top, int files) {
  for (int i = 0; i < files; ++i)
    makeFile(top + (i % 2 ? "/BIN/" : "/") + "FILE" + std::to_string(i) + ".DAT",
             static_cast<size_t>(100 + i), 1996, 1, 2);
  dateDirectory(top, 1996, 1, 2);
}

// The catalogue's first list copied to CD000001 .. CD<n - 1>: n discs
// without n checks.
void copies(const Workspace& ws, int n) {
  for (int i = 1; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "CD%06d", i);
    for (const char* part : {"/DISKINFO/", "/DISKINFO/_FOLDERS/"})
      for (const char* ext : {".DBF", ".FPT", ".CDX"})
        if (fs::exists(ws.work() + part + "CD000000" + ext))
          fs::copy_file(ws.work() + part + "CD000000" + ext, ws.work() + part + name + ext,
                        fs::copy_options::overwrite_existing);
  }
}

class PublishTogether : public SiteTest {};

TEST_F(PublishTogether, TwoCataloguesPublishedAtOnceBothComplete) {
  Workspace one, two;
  plainTree(one.root() + "/disc", 300);
  plainTree(two.root() + "/disc", 200);
  ASSERT_NO_FATAL_FAILURE(catalogue(one, one.root() + "/disc"));
  ASSERT_NO_FATAL_FAILURE(catalogue(two, two.root() + "/disc"));
  copies(one, 6);
  copies(two, 6);
  // Both start on an empty database: both create or wait for the tables.
  RunResult first, second;
  std::thread other([&] { second = publish(two, "two"); });
  first = publish(one, "one");
  other.join();
  EXPECT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(published(db(), "one"), listed(one));
  EXPECT_EQ(published(db(), "two"), listed(two));
}

TEST_F(PublishTogether, TablesOfTheFirstVersionAreBroughtToTheLastAndTheListsSentAgain) {
  Workspace ws;
  plainTree(ws.root() + "/disc", 3);
  ASSERT_NO_FATAL_FAILURE(catalogue(ws, ws.root() + "/disc"));
  ASSERT_EQ(publish(ws, "s").exitCode, 0);
  // As the first version left them.
  sql("DROP TABLE cdindex.folders");
  sql("DROP INDEX cdindex.files_dos_name_trgm");
  sql("DROP INDEX cdindex.files_dos_path_name_trgm");
  sql("UPDATE cdindex.schema_version SET version = 1");
  // A reader granted what there was: the folders too once they come.
  sql("CREATE ROLE upgraded_reader LOGIN");
  sql("GRANT SELECT ON ALL TABLES IN SCHEMA cdindex TO upgraded_reader");
  RunResult found = ws.run("env -u CDINDEX_DB " + quote(binary("cdindex-find")) + " --db " +
                           quote(db()) + " --count --contains FILE");
  EXPECT_EQ(found.output, "3\n");  // read as it is: the search never migrates

  RunResult run = publish(ws, "s");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  pqxx::connection c(db());
  pqxx::read_transaction work(c);
  EXPECT_EQ(work.exec1("SELECT version FROM cdindex.schema_version")[0].as<int>(), 3);
  EXPECT_EQ(work.exec1("SELECT count(*) FROM pg_indexes WHERE schemaname = 'cdindex'"
                       " AND (indexname LIKE 'files_dos_%' OR indexname LIKE 'folders_%')")[0]
                .as<int>(),
            2 + 5);
  // The list unchanged since is sent again, with its folders: the root and BIN.
  EXPECT_NE(run.output.find("1 discs sent"), std::string::npos) << run.output;
  EXPECT_EQ(work.exec1("SELECT string_agg(path, ' ' ORDER BY record) FROM cdindex.folders")[0]
                .as<std::string>(),
            "/ /BIN/");
  EXPECT_TRUE(
      work.exec1("SELECT has_table_privilege('upgraded_reader', 'cdindex.folders', 'SELECT')")[0]
          .as<bool>());
}

TEST(PublishStopped, AServerStoppedInTheMiddleLeavesEachDiscWholeOrAbsentAndTheNextCompletes) {
  PostgresServer server;
  if (!server.running()) GTEST_SKIP() << server.why();
  {
    pqxx::connection admin(server.connection("postgres"));
    pqxx::nontransaction work(admin);
    work.exec0("CREATE DATABASE stopped");
  }
  const std::string db = server.connection("stopped");
  Workspace ws;
  plainTree(ws.root() + "/disc", 3000);
  ws.mapDrive('E', ws.root() + "/disc");
  ASSERT_EQ(ws.setup("true %DRIVE% %DISKNUM%", {"E"}).exitCode, 0);
  ASSERT_EQ(ws.check().exitCode, 0);
  copies(ws, 60);
  const std::set<Row> all = listed(ws);

  std::string line = "cd " + quote(ws.work()) + " && exec env -u CDINDEX_DB " +
                     quote(binary("cdindex-publish")) + " --db " + quote(db) + " --site s" +
                     " >/dev/null 2>&1";
  FILE* running = ::popen(line.c_str(), "r");
  ASSERT_NE(running, nullptr);
  // Stopped once a few discs are in, long before the last.
  long discs = 0;
  for (int i = 0; i < 6000 && discs < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    try {
      pqxx::connection c(db);
      pqxx::read_transaction work(c);
      if (work.exec1("SELECT to_regclass('cdindex.discs') IS NOT NULL")[0].as<bool>())
        discs = work.exec1("SELECT count(*) FROM cdindex.discs")[0].as<long>();
    } catch (const pqxx::failure&) {
    }
  }
  ASSERT_TRUE(server.stopImmediately());
  int status = ::pclose(running);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  ASSERT_TRUE(server.startAgain());

  // Every disc in the database is whole: as many records as its list.
  std::set<Row> partly = published(db, "s");
  std::map<std::string, size_t> perDisc;
  for (const Row& row : partly) ++perDisc[std::get<0>(row)];
  EXPECT_GE(perDisc.size(), 3u);
  EXPECT_LT(perDisc.size(), 60u) << "the publish ended before the server stopped";
  for (const auto& [list, count] : perDisc) EXPECT_EQ(count, 3000u) << list;
  for (const Row& row : partly) EXPECT_TRUE(all.count(row)) << std::get<0>(row);

  RunResult again = ws.run("env -u CDINDEX_DB " + quote(binary("cdindex-publish")) + " --db " +
                           quote(db) + " --site s");
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(published(db, "s"), all);
}

}  // namespace
