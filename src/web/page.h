#pragma once
// The page the browser view serves, built into the program: one HTML
// document, its script and its style sheet, each at a path of its own so
// that the Content-Security-Policy can forbid inline script and style.
// The document holds no text of the catalogue: the script fills it in,
// every name as text (textContent, createTextNode), never as markup; it
// searches as the user types and shows the discs, a disc's folders with
// the picture of where its space goes, and the files on several discs.

#include <string_view>
#include <vector>

namespace web {

struct Asset {
  const char* path;  // "/", "/app.js", "/style.css"
  const char* type;  // Content-Type
  std::string_view body;
};

const std::vector<Asset>& assets();

// The texts themselves: the files of src/web/page/ (index.html, app.js,
// style.css), built in by cmake/embed_files.cmake, and the icon
// (page.cpp).
extern const std::string_view kPageHtml, kPageScript, kPageStyle, kPageIcon;

}  // namespace web
