// The browser view's document. Everything it shows is filled in by
// /app.js, as text.
#include "web/page.h"

namespace web {

// The document carries no inline script or style. The style sheet, the deferred script and the
// icon load from the paths assets() serves, as the 'self' sources of the Content-Security-Policy
// require, and the main element, focusable from script, is the one /app.js fills in for each view.
const std::string_view kPageHtml = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>cdindex</title>
<link rel="icon" href="/favicon.svg" type="image/svg+xml">
<link rel="stylesheet" href="/style.css">
<script src="/app.js" defer></script>
</head>
<body>
<header>
  <h1><a href="#/">cdindex</a></h1>
  <nav aria-label="Views">
    <a href="#/" id="nav-search">Search</a>
    <a href="#/discs" id="nav-discs">Discs</a>
    <a href="#/duplicates" id="nav-duplicates">Duplicates</a>
  </nav>
  <p id="summary" aria-live="polite"></p>
</header>
<main id="view" tabindex="-1"></main>
<noscript><p>This page needs JavaScript to show the catalogue.</p></noscript>
</body>
</html>
)PAGE";

}  // namespace web
