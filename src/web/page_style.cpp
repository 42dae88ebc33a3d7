// The browser view's style sheet.
#include "web/page.h"

namespace web {

// The colours follow the light or dark scheme through color-scheme and a few custom properties,
// and the space picture's rectangles take the Canvas system colour as their stroke, so they stay
// apart in either scheme. Keyboard focus gets one visible outline, and that includes the picture's
// rect elements. Names break at any character so that long ones cannot widen the table, cut names
// are marked with an abbr shown in bold, and notes keep their line breaks through pre-line. Below
// 40em the columns marked wide are hidden and the padding shrinks.
const std::string_view kPageStyle = R"PAGE(
:root { color-scheme: light dark; --accent: #1a5fb4; --line: #8884; --muted: #777; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.4 system-ui, sans-serif; }
header { display: flex; flex-wrap: wrap; align-items: baseline; gap: 0.4em 1.2em;
         padding: 0.6em 1em; border-bottom: 1px solid var(--line); }
header h1 { font-size: 1.2em; margin: 0; }
header h1 a { color: inherit; text-decoration: none; }
nav { display: flex; gap: 1em; }
nav a[aria-current="page"] { font-weight: bold; text-decoration: none; }
#summary { margin: 0; color: var(--muted); font-size: 0.9em; }
main { padding: 0.8em 1em; outline: none; }
a { color: var(--accent); }
a:focus-visible, button:focus-visible, input:focus-visible, select:focus-visible,
rect:focus-visible { outline: 3px solid #e5a50a; outline-offset: 1px; }
form.search { display: flex; flex-wrap: wrap; gap: 0.5em; align-items: center; margin-bottom: 0.6em; }
form.search input[type="search"] { flex: 1 1 18em; font-size: 1.1em; padding: 0.3em 0.5em; }
.status { color: var(--muted); margin: 0.3em 0; }
.error { color: #c01c28; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 0.2em 0.6em 0.2em 0; border-bottom: 1px solid var(--line);
         vertical-align: top; }
th { font-weight: 600; white-space: nowrap; }
td.number, th.number { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
td.name { word-break: break-all; font-family: ui-monospace, monospace; }
.label { font-weight: 600; }
abbr.cut { text-decoration: none; cursor: help; color: #c64600; font-weight: bold; }
.note { color: var(--muted); font-style: italic; white-space: pre-line; }
ol.crumbs { list-style: none; padding: 0; margin: 0.3em 0; display: flex; flex-wrap: wrap;
            font-family: ui-monospace, monospace; }
ol.crumbs li + li::before { content: "\203A"; padding: 0 0.3em; color: var(--muted); }
svg.treemap { width: 100%; height: auto; max-height: 60vh; display: block; margin: 0.5em 0; }
svg.treemap rect { stroke: Canvas; stroke-width: 1; cursor: pointer; }
svg.treemap text { font-size: 11px; pointer-events: none; fill: #fff; }
.group { margin: 1em 0; }
.group h3 { font-size: 1em; margin: 0 0 0.2em; font-family: ui-monospace, monospace; }
button { font: inherit; padding: 0.2em 0.8em; }
@media (max-width: 40em) {
  body { font-size: 14px; }
  .wide { display: none; }
  header { padding: 0.5em; }
  main { padding: 0.5em; }
}
)PAGE";

}  // namespace web
