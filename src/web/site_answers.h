#pragma once
// The browser view's answers from a site: the catalogues published into
// PostgreSQL (cdindex-publish), read as cdindex-find --db reads them, in
// the JSON a directory's answers have. A disc is named "SITE:CD000042";
// the slots are not published, so none are shown. Only reads: a role that
// may only SELECT in the schema "cdindex" suffices.
//
// Each request reads one snapshot of the site on a connection of its own,
// taken from a small pool and given back after; a database that cannot be
// reached, refuses or goes away midway is a 503 with one line of JSON, the
// connection dropped, and the next request connects again.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "web/answer_source.h"

namespace site {
class SiteConnection;
class SiteReading;
}  // namespace site

namespace web {

struct DiscView;

class SiteAnswers : public AnswerSource {
 public:
  // conninfo: libpq's connection string or URI ("" for its defaults).
  explicit SiteAnswers(std::string conninfo);
  ~SiteAnswers() override;

  // Reads the site once: raises site::SiteError (one line) when it cannot,
  // so that a wrong connection is told at the start.
  void check();

  ApiAnswer summary() override;
  ApiAnswer discs() override;
  ApiAnswer search(const SearchRequest& request, const ApiLimits& limits) override;
  ApiAnswer folder(const std::string& disc, const std::string& path, size_t offset,
                   size_t limit) override;
  ApiAnswer duplicates(size_t offset, size_t limit) override;
  ApiAnswer listing(const std::string& disc) override;

 private:
  using Work = std::function<ApiAnswer(site::SiteReading&, std::vector<DiscView>&)>;
  // The work's answer over one snapshot of the site; 503 when the
  // database fails.
  ApiAnswer read(const Work& work);
  std::unique_ptr<site::SiteConnection> take();
  void giveBack(std::unique_ptr<site::SiteConnection> connection);

  std::string conninfo_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<site::SiteConnection>> idle_;

  // The duplicate groups, worked out once for the site as it stands.
  struct Duplicates;
  std::mutex duplicatesMutex_;
  std::shared_ptr<const Duplicates> duplicates_;
};

}  // namespace web
