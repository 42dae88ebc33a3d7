#pragma once
// The page the browser view serves, built into the program: one HTML
// document, its script and its style sheet, each at a path of its own so
// that the Content-Security-Policy can forbid inline script and style.

#include <string_view>
#include <vector>

namespace web {

struct Asset {
  const char* path;  // "/", "/app.js", "/style.css"
  const char* type;  // Content-Type
  std::string_view body;
};

const std::vector<Asset>& assets();

// The texts themselves (page_html.cpp, page_script.cpp, page_style.cpp,
// page.cpp).
extern const std::string_view kPageHtml, kPageScript, kPageStyle, kPageIcon;

}  // namespace web
