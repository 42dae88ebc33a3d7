#include "web/page.h"

namespace web {

const std::vector<Asset>& assets() {
  static const std::vector<Asset> list = {
      {"/", "text/html; charset=utf-8", kPageHtml},
      {"/app.js", "text/javascript; charset=utf-8", kPageScript},
      {"/style.css", "text/css; charset=utf-8", kPageStyle},
  };
  return list;
}

}  // namespace web
