/*
 * A gtest fixture that builds one catalogue per suite with make_catalogue.sh, maps drives E, F and
 * G to its folders, and moves into the workspace's working directory. Only then does it open a
 * CatalogueSource, so tests can query the API in-process through call. Tests can also run
 * cdindex-find there through findJson. Teardown reverses the setup: it drops the source before
 * going back and deleting the workspace.
 */
#pragma once
// The catalogue tests/web/make_catalogue.sh makes, once for a test suite,
// served in this process: the working directory is the catalogue's while
// the suite runs, as for the tools.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/batch_test_support.h"
#include "web/api.h"
#include "web/catalogue_source.h"

using namespace batchtest;
using Json = nlohmann::json;

class WebCatalogue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ws_ = new Workspace;
    std::string root = ws_->root();
    RunResult made =
        ws_->run("bash " + quote(std::string(CDINDEX_SOURCE_DIR) + "/tests/web/make_catalogue.sh") +
                 " " + quote(CDINDEX_BINARY_DIR) + " " + quote(root));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ws_->mapDrive('E', root + "/changer");
    ws_->mapDrive('F', root + "/disc3");
    ws_->mapDrive('G', root + "/disc4");
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    before_ = here;
    ASSERT_EQ(::chdir(ws_->work().c_str()), 0);
    // Made only after the chdir, so the source opens the catalogue where the tools would.
    source_ = new web::CatalogueSource;
  }

  static void TearDownTestSuite() {
    delete source_;
    source_ = nullptr;
    // A failed return is only recorded, so ws_ is still deleted.
    if (::chdir(before_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << before_;
    delete ws_;
    ws_ = nullptr;
  }

  static Json call(const std::string& path, const web::Parameters& parameters = {},
                   int status = 200, const web::ApiLimits& limits = {}) {
    web::ApiAnswer answer = web::answer(path, parameters, *source_, limits);
    EXPECT_EQ(answer.status, status) << path << " " << answer.body;
    // The status check does not stop the test, so a body that is not JSON makes the parse throw.
    return Json::parse(answer.body);
  }

  // cdindex-find's JSON lines, each as an object.
  static std::vector<Json> findJson(const std::string& arguments) {
    RunResult run = ws_->run(
        "sh -c " + quote(quote(binary("cdindex-find")) + " --json " + arguments + " 2>/dev/null"));
    EXPECT_LE(run.exitCode, 1) << arguments << ": " << run.output;
    std::vector<Json> rows;
    for (const std::string& line : lines(run.output)) rows.push_back(Json::parse(line));
    return rows;
  }

  static inline Workspace* ws_ = nullptr;
  static inline web::CatalogueSource* source_ = nullptr;
  static inline std::string before_;
};
