"use strict";
(function () {
  const view = document.getElementById("view");
  const summaryLine = document.getElementById("summary");
  let pending = null;  // the request of the view shown, aborted by the next

  // An element with attributes and children; strings become text nodes.
  function el(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes || {})) {
      if (value === undefined || value === null || value === false) continue;
      node.setAttribute(key, value === true ? "" : String(value));
    }
    for (const child of children.flat()) {
      if (child === undefined || child === null || child === false) continue;
      node.appendChild(typeof child === "string" || typeof child === "number"
        ? document.createTextNode(String(child)) : child);
    }
    return node;
  }
  function svg(tag, attributes) {
    const node = document.createElementNS("http://www.w3.org/2000/svg", tag);
    for (const [key, value] of Object.entries(attributes || {})) node.setAttribute(key, String(value));
    return node;
  }
  function show(...nodes) {
    view.replaceChildren(...nodes.flat().filter(Boolean));
  }

  function hashFor(route, params) {
    const query = new URLSearchParams();
    for (const [key, value] of Object.entries(params || {}))
      if (value !== undefined && value !== "" && value !== null) query.set(key, value);
    const text = query.toString();
    return "#/" + route + (text ? "?" + text : "");
  }
  // A folder's path: "/DOCS/Émile/". A path as an older list stores it
  // ("\\DOCS\\") is taken as well; one cut at its field's width may end
  // inside a name ("/DOCS/LONGNA"): its folder is that name's.
  function folderLink(disc, path, ...text) {
    const folder = path.endsWith("/") || path.endsWith("\\") ? path : path + "/";
    return el("a", { href: hashFor("disc", { disc: disc, path: folder }) }, ...text);
  }

  // Values that fill their field in the file list may have been cut by the
  // batch check: marked "…" as cdindex-find marks them, with the reason.
  const cutReasons = {
    path: "This path fills its field in the file list: the batch check may have cut it, so the file may lie deeper.",
    name: "This name fills its field in the file list: it may have been cut.",
    folder: "A path cut at its field's width in the file list ends in this folder: some of its files may lie in folders below it, or its name may be longer.",
    partial: "This folder could not be read whole when the disc was indexed: its totals count what was read."
  };
  function cutMark(what) {
    return el("abbr", { class: "cut", title: cutReasons[what] }, "…");
  }
  function partialMark() {
    return el("abbr", { class: "partial", title: cutReasons.partial }, "!");
  }
  // A time of the last write ("2019-07-14T15:30:12Z") as "2019-07-14 15:30:12 UTC";
  // without one, the day the list stores.
  function when(item) {
    return item.modified ? item.modified.replace("T", " ").replace("Z", " UTC") : item.date;
  }
  // A size in bytes; where it is not known, the size as the list stores it.
  function sizeOf(item) {
    return typeof item.size === "number" ? bytes(item.size, 0) : (item.dos_size || "");
  }
  // A file's path (a link to its folder) and name, as cdindex-find shows
  // them: "/PATH/NAME", "/PA…/NAME…" where cut; a folder's path and its
  // name, a link to the folder itself.
  function pathAndName(hit) {
    const cut = hit.cut || [];
    const path = folderLink(hit.disc, hit.path, hit.path, cut.includes("path") ? [cutMark("path"), "/"] : null);
    if (hit.type === "folder")
      return [path, folderLink(hit.disc, hit.path + hit.name + "/", el("span", { class: "folder" }, hit.name + "/"))];
    return [path, hit.name, cut.includes("name") ? cutMark("name") : null];
  }

  async function api(path, params) {
    if (pending) pending.abort();
    const controller = new AbortController();
    pending = controller;
    const query = new URLSearchParams(params || {}).toString();
    const response = await fetch("/api/" + path + (query ? "?" + query : ""),
                                 { signal: controller.signal, headers: { Accept: "application/json" } });
    const body = await response.json();
    if (!response.ok) throw new Error(body.error || response.statusText);
    return body;
  }

  // Sizes: bytes with separators; a total with sizes too large to store is
  // marked "+", as cdindex-find marks it.
  function bytes(value, unknown) {
    if (typeof value !== "number") return String(value);
    return value.toLocaleString("en-US") + (unknown > 0 ? "+" : "");
  }
  function human(value, unknown) {
    const units = ["B", "KiB", "MiB", "GiB", "TiB"];
    let size = value, unit = 0;
    while (size >= 1024 && unit < units.length - 1) { size /= 1024; ++unit; }
    const text = unit === 0 ? String(size) : size.toFixed(size < 10 ? 1 : 0);
    return text + " " + units[unit] + (unknown > 0 ? "+" : "");
  }
  function discTitle(disc) {
    return disc.label ? [disc.disc, " ", el("span", { class: "label" }, disc.label)] : [disc.disc];
  }
  function failure(error) {
    if (error.name === "AbortError") return null;
    return el("p", { class: "error", role: "alert" }, "Cannot show this: " + error.message);
  }

  async function loadSummary() {
    try {
      const response = await fetch("/api/summary");
      const s = await response.json();
      summaryLine.textContent = s.discs + " discs, " + s.files.toLocaleString("en-US") +
        " files, " + human(s.bytes, s.unknown_sizes);
    } catch (error) {
      summaryLine.textContent = "";
    }
  }

  // ---- Search ------------------------------------------------------------
  let searchForm = null;
  let answered = "";  // the search whose answer the results show

  function buildSearchForm() {
    const input = el("input", { type: "search", id: "q", name: "q", autocomplete: "off",
      spellcheck: "false", placeholder: "Part of a name", "aria-label": "Search the catalogue" });
    const kind = el("select", { id: "kind", "aria-label": "Kind of search" },
      ["contains", "name", "prefix", "glob", "regex"].map(k => el("option", { value: k }, k)));
    const caseBox = el("input", { type: "checkbox", id: "case" });
    const form = el("form", { class: "search", role: "search" }, input, kind,
      el("label", {}, caseBox, " match case"));
    const status = el("p", { class: "status", id: "status", "aria-live": "polite" });
    const results = el("div", { id: "results", class: "scroll" });
    form.addEventListener("submit", event => { event.preventDefault(); runSearch(0); });
    input.addEventListener("input", () => runSearch(0));
    kind.addEventListener("change", () => runSearch(0));
    caseBox.addEventListener("change", () => runSearch(0));
    return { form, input, kind, caseBox, status, results };
  }

  function searchView(params) {
    if (!searchForm) searchForm = buildSearchForm();
    searchForm.input.value = params.get("q") || "";
    searchForm.kind.value = params.get("kind") || "contains";
    searchForm.caseBox.checked = params.get("case") === "1";
    // The answer to another search is not shown under this one's words.
    if (searchKey() !== answered) {
      searchForm.status.textContent = "";
      searchForm.results.replaceChildren();
      answered = "";
    }
    show(el("h2", {}, "Search"), searchForm.form, searchForm.status, searchForm.results);
    searchForm.input.focus();
    runSearch(0);
  }

  function searchKey() {
    const f = searchForm;
    return JSON.stringify([f.input.value, f.kind.value, f.caseBox.checked]);
  }

  async function runSearch(offset) {
    const f = searchForm;
    const q = f.input.value;
    const key = searchKey();
    const params = { q: q, kind: f.kind.value, case: f.caseBox.checked ? "1" : "" };
    history.replaceState(null, "", hashFor("search", params));
    if (q === "") {
      f.status.textContent = "Type part of a name; the files and folders of every disc that match are listed as you type.";
      f.results.replaceChildren();
      answered = key;
      return;
    }
    try {
      const answer = await api("search", Object.assign({}, params, { offset: offset, limit: 100 }));
      f.status.textContent = answer.total.toLocaleString("en-US") + (answer.total_exact ? "" : "+") +
        (answer.total === 1 ? " match" : " matches") +
        (answer.complete ? "" : " (the search ran out of time; not every disc was searched)");
      const rows = answer.results.map(hit => el("tr", {},
        el("td", {}, el("a", { href: hashFor("disc", { disc: hit.disc }) }, discTitle(hit))),
        el("td", { class: "wide" }, hit.slots.join(" ")),
        el("td", { class: "number" }, sizeOf(hit)),
        el("td", { class: "wide" }, when(hit)),
        el("td", { class: "name" }, pathAndName(hit))));
      let table = f.results.querySelector("table");
      if (offset === 0 || !table) {
        table = el("table", { id: "hits" },
          el("thead", {}, el("tr", {}, el("th", {}, "Disc"), el("th", { class: "wide" }, "Slots"),
            el("th", { class: "number" }, "Size"), el("th", { class: "wide" }, "Date"),
            el("th", {}, "Path and name"))),
          el("tbody", {}));
        f.results.replaceChildren(table);
      }
      table.tBodies[0].append(...rows);
      answered = key;
      const shown = offset + answer.results.length;
      if (shown < answer.total) {
        const more = el("button", { type: "button", id: "more" }, "Show more");
        more.addEventListener("click", () => { more.remove(); runSearch(shown); });
        f.results.append(more);
      }
    } catch (error) {
      const message = failure(error);
      if (message) { f.status.replaceChildren(message); f.results.replaceChildren(); }
    }
  }

  // ---- Discs -------------------------------------------------------------
  // On a narrow screen a disc's note goes on a line of its own under the
  // disc, the width of the table: as a column it would be squeezed to a
  // word or two a line.
  const narrow = window.matchMedia("(max-width: 40em)");
  let discsShown = null;  // the answer the discs view shows, drawn again when the width crosses

  // The columns the discs can be sorted by, each with what it compares.
  const discOrders = {
    disc: d => d.disc, label: d => (d.label || "").toLowerCase(), files: d => d.files,
    size: d => d.bytes, indexed: d => d.indexed
  };
  let discSort = { key: "disc", descending: false };

  function sortedDiscs(discs) {
    const value = discOrders[discSort.key] || discOrders.disc;
    const sign = discSort.descending ? -1 : 1;
    return discs.slice().sort((a, b) => {
      const x = value(a), y = value(b);
      if (x < y) return -sign;
      if (x > y) return sign;
      return a.disc < b.disc ? -1 : a.disc > b.disc ? 1 : 0;
    });
  }

  // A heading that sorts by its column: a button, with the order it gives
  // said by aria-sort; a second press reverses it.
  function sortHeading(key, text, attributes) {
    const current = discSort.key === key;
    const button = el("button", { type: "button", class: "sort", "data-sort": key }, text,
      current ? (discSort.descending ? " \u25BE" : " \u25B4") : null);
    button.addEventListener("click", () => {
      const descending = current ? !discSort.descending : key === "files" || key === "size" || key === "indexed";
      history.replaceState(null, "", hashFor("discs", { sort: key, order: descending ? "desc" : "asc" }));
      discSort = { key: key, descending: descending };
      const table = document.getElementById("discs");
      if (discsShown && table) {
        table.parentNode.replaceWith(discsTable(discsShown));
        document.querySelector("#discs button[data-sort='" + key + "']").focus();
      }
    });
    return el("th", Object.assign({ "aria-sort": current ? (discSort.descending ? "descending" : "ascending") : "none" },
      attributes || {}), button);
  }

  function discsTable(answer) {
    const wide = !narrow.matches;
    const rows = sortedDiscs(answer.discs).flatMap(d => {
      const note = d.readable ? (d.note || "") : "cannot be read";
      const row = el("tr", {},
        el("td", {}, el("a", { href: hashFor("disc", { disc: d.disc }) }, d.disc)),
        el("td", { class: "volume" }, d.label || ""),
        el("td", { class: "wide" }, d.slots.join(" ")),
        el("td", { class: "number" }, d.files.toLocaleString("en-US")),
        el("td", { class: "number" }, human(d.bytes, d.unknown_sizes)),
        el("td", { class: "wide" }, d.indexed.slice(0, 10)),
        wide ? el("td", { class: "note" }, note) : null);
      return wide || !note ? [row]
        : [row, el("tr", { class: "note-row" }, el("td", { class: "note", colspan: 6 }, note))];
    });
    return el("div", { class: "scroll" }, el("table", { id: "discs" },
      el("thead", {}, el("tr", {}, sortHeading("disc", "Disc"), sortHeading("label", "Label"),
        el("th", { class: "wide" }, "Slots"), sortHeading("files", "Files", { class: "number" }),
        sortHeading("size", "Size", { class: "number" }), sortHeading("indexed", "Indexed", { class: "wide" }),
        wide ? el("th", {}, "Note") : null)),
      el("tbody", {}, rows)));
  }

  async function discsView(params) {
    discsShown = null;
    const key = params.get("sort");
    discSort = { key: discOrders[key] ? key : "disc", descending: params.get("order") === "desc" };
    show(el("h2", {}, "Discs"), el("p", { class: "status" }, "Reading…"));
    try {
      const answer = await api("discs");
      discsShown = answer;
      show(el("h2", {}, "Discs"), discsTable(answer));
    } catch (error) {
      show(el("h2", {}, "Discs"), failure(error));
    }
  }
  narrow.addEventListener("change", () => {
    const table = document.getElementById("discs");
    if (discsShown && table && view.contains(table)) table.parentNode.replaceWith(discsTable(discsShown));
  });

  // ---- One disc's folder -------------------------------------------------
  // Squarified treemap (Bruls, Huizing, van Wijk) of the items' sizes.
  function squarify(items, x, y, w, h) {
    const placed = [];
    const total = items.reduce((sum, item) => sum + item.value, 0);
    if (total <= 0) return placed;
    const scale = (w * h) / total;
    let rest = items.map(item => Object.assign({}, item, { area: item.value * scale }));
    function worst(row, side) {
      const sum = row.reduce((s, r) => s + r.area, 0);
      let max = 0, min = Infinity;
      for (const r of row) { max = Math.max(max, r.area); min = Math.min(min, r.area); }
      return Math.max((side * side * max) / (sum * sum), (sum * sum) / (side * side * min));
    }
    while (rest.length) {
      const side = Math.min(w, h);
      let row = [rest[0]], i = 1;
      while (i < rest.length && worst(row.concat([rest[i]]), side) <= worst(row, side)) row.push(rest[i++]);
      rest = rest.slice(i);
      const sum = row.reduce((s, r) => s + r.area, 0);
      if (w >= h) {
        const width = sum / h;
        let top = y;
        for (const r of row) { const height = r.area / width; placed.push(Object.assign(r, { x: x, y: top, w: width, h: height })); top += height; }
        x += width; w -= width;
      } else {
        const height = sum / w;
        let left = x;
        for (const r of row) { const width = r.area / height; placed.push(Object.assign(r, { x: left, y: y, w: width, h: height })); left += width; }
        y += height; h -= height;
      }
    }
    return placed;
  }

  // The picture is drawn in the page's pixels, as wide as it is shown (and
  // drawn again when that changes), so that its labels are as large on a
  // phone as anywhere; a rectangle too small for a label has none. Two
  // levels: each folder large enough holds its own largest folders, as
  // disk-usage viewers draw them. Every rectangle can be focused, and says
  // its name and size on the line under the picture when pointed at or
  // focused (and in its tooltip).
  function treemap(disc, answer) {
    const items = answer.directories.filter(d => d.bytes > 0)
      .map(d => ({ value: d.bytes, label: d.name + "/", path: d.path, detail: human(d.bytes, d.unknown_sizes),
                   children: (d.children || []).filter(c => c.bytes > 0) }));
    if (answer.files_bytes > 0)
      items.push({ value: answer.files_bytes, label: "(files here)", path: null, detail: human(answer.files_bytes, 0),
                   children: [] });
    items.sort((a, b) => b.value - a.value);
    // A folder of a thousand small folders: the largest drawn, the rest as
    // one rectangle that says how many they are (listed in the table below).
    const most = 48;
    if (items.length > most) {
      const rest = items.splice(most - 1);
      const value = rest.reduce((sum, item) => sum + item.value, 0);
      items.push({ value: value, label: "(" + rest.length.toLocaleString("en-US") + " smaller items)", path: null,
                   detail: human(value, 0), children: [] });
    }
    const picture = svg("svg", { class: "treemap", id: "treemap", role: "group",
      "aria-label": "Where the space of this folder goes" });
    const caption = el("p", { class: "status treemap-caption", id: "treemap-caption", "aria-live": "polite" },
      "Point at or focus a rectangle to see its folder and size.");
    const colours = ["#1a5fb4", "#26a269", "#c64600", "#613583", "#a51d2d", "#1c71d8", "#2ec27e", "#865e3c"];
    let drawnWidth = 0, fontSize = 12;

    // One rectangle: a group with its tooltip, focusable, a link when it
    // is a folder.
    function box(item, fill, level) {
      const group = svg("g");
      const rect = svg("rect", { x: item.x, y: item.y, width: Math.max(item.w, 0.5), height: Math.max(item.h, 0.5),
        fill: fill, class: level === 1 ? "folder" : "inner", tabindex: 0,
        role: item.path ? "link" : "img", "aria-label": item.label + " " + item.detail });
      const title = svg("title");
      title.textContent = item.label + " " + item.detail;
      rect.appendChild(title);
      group.appendChild(rect);
      const say = () => { caption.textContent = item.label + " " + item.detail; };
      rect.addEventListener("mouseenter", say);
      rect.addEventListener("focus", say);
      if (item.path) {
        const open = () => { location.hash = hashFor("disc", { disc: disc, path: item.path }); };
        rect.addEventListener("click", open);
        rect.addEventListener("keydown", event => { if (event.key === "Enter") open(); });
      }
      picture.appendChild(group);
      return group;
    }

    function draw(width) {
      drawnWidth = width;
      fontSize = Math.round(Math.min(Math.max(width / 75, 12), 14));
      const height = Math.round(Math.min(Math.max(width * 0.4, 180), Math.max(window.innerHeight * 0.6, 120)));
      picture.setAttribute("viewBox", "0 0 " + width + " " + height);
      picture.replaceChildren();
      const header = fontSize + 6;
      squarify(items, 0, 0, width, height).forEach((item, index) => {
        const colour = item.path ? colours[index % colours.length] : "#77767b";
        const group = box(item, colour, 1);
        const labelled = item.w > 4 * fontSize && item.h > fontSize + 6;
        if (labelled) label(group, item, item.label + " " + item.detail);
        // Its own folders inside, under its label, when there is room.
        if (!labelled || !item.children.length || item.w < 6 * fontSize || item.h < header + 3 * fontSize) return;
        const inner = item.children.map(c => ({ value: c.bytes, label: item.label + c.name + "/", path: c.path,
                                                detail: human(c.bytes, c.unknown_sizes), short: c.name + "/" }));
        const rest = item.value - inner.reduce((sum, c) => sum + c.value, 0);
        if (rest > 0) inner.push({ value: rest, label: item.label + " (files and smaller folders)", path: null,
                                   detail: human(rest, 0), short: "" });
        squarify(inner, item.x + 3, item.y + header, item.w - 6, item.h - header - 3).forEach(child => {
          const childGroup = box(child, child.path ? "rgba(255,255,255,0.22)" : "rgba(0,0,0,0.18)", 2);
          if (child.short && child.w > 4 * fontSize && child.h > fontSize + 6)
            label(childGroup, child, child.short + " " + child.detail);
        });
      });
    }
    // Cut to its rectangle as drawn (the picture is in the page by now):
    // from a guess at the letters' width, shortened while it is too wide.
    function label(group, item, text) {
      const node = svg("text", { x: item.x + 4, y: item.y + fontSize + 2, "font-size": fontSize });
      group.appendChild(node);
      const room = item.w - 8;
      let shown = text.slice(0, Math.max(Math.floor(room / (fontSize * 0.5)), 1));
      node.textContent = shown === text ? text : shown + "…";
      while (node.getComputedTextLength() > room && shown.length > 1) {
        shown = shown.slice(0, -1);
        node.textContent = shown + "…";
      }
      if (node.getComputedTextLength() > room) node.remove();
    }
    new ResizeObserver(entries => {
      const width = Math.round(entries[entries.length - 1].contentRect.width);
      if (width > 0 && width !== drawnWidth) draw(width);
    }).observe(picture);
    return [picture, caption];
  }

  async function discView(params) {
    const disc = params.get("disc") || "";
    const path = params.get("path") || "/";
    show(el("h2", {}, disc), el("p", { class: "status" }, "Reading…"));
    try {
      const answer = await api("disc", { disc: disc, path: path });
      const d = answer.disc;
      const crumbs = el("ol", { class: "crumbs", "aria-label": "Folder" }, answer.parents.map((p, i) => {
        const name = i === 0 ? "/" : p.slice(answer.parents[i - 1].length);
        return el("li", {}, i === answer.parents.length - 1
          ? el("span", { "aria-current": "location" }, name, answer.cut ? cutMark("folder") : null)
          : folderLink(disc, p, name));
      }));
      const folders = answer.directories.map(f => el("tr", {},
        el("td", { class: "name" }, folderLink(disc, f.path, f.name, f.cut ? cutMark("folder") : null, "/"),
          f.partial ? partialMark() : null),
        el("td", { class: "number" }, f.files.toLocaleString("en-US")),
        el("td", { class: "number" }, human(f.bytes, f.unknown_sizes))));
      const files = answer.files.map(f => el("tr", {},
        el("td", { class: "name" }, f.name, f.cut.includes("name") ? cutMark("name") : null),
        el("td", { class: "number" }, sizeOf(f)),
        el("td", { class: "wide" }, when(f))));
      const more = answer.files_total > answer.files.length
        ? el("p", { class: "status" }, "The first " + answer.files.length + " of " + answer.files_total + " files.") : null;
      show(el("h2", { id: "disc-title" }, discTitle(d)),
        d.note ? el("p", { class: "note" }, d.note) : null,
        el("p", { class: "status" }, d.files.toLocaleString("en-US") + " files in " + d.directories +
          (d.cut_paths > 0 ? "+" : "") + " folders, " +
          human(d.bytes, d.unknown_sizes) + "; slots " + (d.slots.join(" ") || "none") + "; indexed " + d.indexed.slice(0, 10)),
        el("p", { class: "actions" },
          el("a", { href: "/api/listing?" + new URLSearchParams({ disc: disc }), download: disc + ".csv", id: "listing-csv" },
            "The whole listing as CSV"), " · ",
          el("a", { href: hashFor("print", { disc: disc }), id: "listing-print" }, "A printable listing")),
        crumbs,
        treemap(disc, answer),
        folders.length ? el("div", { class: "scroll" }, el("table", { id: "folders" },
          el("thead", {}, el("tr", {}, el("th", {}, "Folder"), el("th", { class: "number" }, "Files"),
            el("th", { class: "number" }, "Size"))), el("tbody", {}, folders))) : null,
        files.length ? el("div", { class: "scroll" }, el("table", { id: "files" },
          el("thead", {}, el("tr", {}, el("th", {}, "File"), el("th", { class: "number" }, "Size"),
            el("th", { class: "wide" }, "Date"))), el("tbody", {}, files))) : null,
        more);
    } catch (error) {
      show(el("h2", {}, disc), failure(error));
    }
  }

  // ---- A disc's printable listing ---------------------------------------
  // RFC 4180 rows: fields apart by commas, quoted ones with doubled quotes.
  function csvRows(text) {
    const rows = [];
    let row = [], field = "", quoted = false;
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      if (quoted) {
        if (c === '"' && text[i + 1] === '"') { field += '"'; ++i; }
        else if (c === '"') quoted = false;
        else field += c;
      } else if (c === '"') quoted = true;
      else if (c === ",") { row.push(field); field = ""; }
      else if (c === "\r") continue;
      else if (c === "\n") { row.push(field); rows.push(row); row = []; field = ""; }
      else field += c;
    }
    if (field !== "" || row.length) { row.push(field); rows.push(row); }
    return rows;
  }

  // Every file of the disc, by folder, on plain pages: the page's own
  // header and links are left off the print.
  async function printView(params) {
    const disc = params.get("disc") || "";
    show(el("h2", {}, disc), el("p", { class: "status" }, "Reading…"));
    try {
      const about = await api("disc", { disc: disc, path: "/", limit: 0 });
      const response = await fetch("/api/listing?" + new URLSearchParams({ disc: disc }));
      if (!response.ok) throw new Error((await response.json()).error || response.statusText);
      const rows = csvRows(await response.text());
      const head = rows.shift() || [];
      const at = name => head.indexOf(name);
      const [pathAt, nameAt, sizeAt, dateAt] = ["path", "name", "size", "date"].map(at);
      rows.sort((a, b) => a[pathAt] < b[pathAt] ? -1 : a[pathAt] > b[pathAt] ? 1 : 0);
      const d = about.disc;
      const print = el("button", { type: "button", id: "print" }, "Print");
      print.addEventListener("click", () => window.print());
      show(el("h2", { id: "disc-title" }, discTitle(d)),
        d.note ? el("p", { class: "note" }, d.note) : null,
        el("p", { class: "status" }, d.files.toLocaleString("en-US") + " files, " + human(d.bytes, d.unknown_sizes) +
          "; indexed " + d.indexed.slice(0, 10)),
        el("p", { class: "actions no-print" }, print, " ",
          el("a", { href: hashFor("disc", { disc: disc }) }, "Back to the disc")),
        el("table", { id: "listing", class: "listing" },
          el("thead", {}, el("tr", {}, el("th", {}, "Path and name"), el("th", { class: "number" }, "Size"),
            el("th", {}, "Date"))),
          el("tbody", {}, rows.map(r => el("tr", {},
            el("td", { class: "name" }, r[pathAt] + r[nameAt]),
            el("td", { class: "number" }, /^[0-9]+$/.test(r[sizeAt]) ? Number(r[sizeAt]).toLocaleString("en-US") : r[sizeAt]),
            el("td", {}, r[dateAt]))))));
    } catch (error) {
      show(el("h2", {}, disc), failure(error));
    }
  }

  // ---- Duplicates --------------------------------------------------------
  async function duplicatesView(params) {
    const offset = Number(params.get("offset") || 0);
    show(el("h2", {}, "Duplicates"), el("p", { class: "status" }, "Reading…"));
    try {
      const answer = await api("duplicates", { offset: offset, limit: 50 });
      const groups = answer.groups.map(g => el("section", { class: "group" },
        el("h3", {}, g.name + ", " + bytes(g.size, 0) + " bytes, " + g.files.length + " copies"),
        el("div", { class: "scroll" }, el("table", {}, el("tbody", {}, g.files.map(hit => el("tr", {},
          el("td", {}, el("a", { href: hashFor("disc", { disc: hit.disc }) }, discTitle(hit))),
          el("td", { class: "wide" }, hit.slots.join(" ")),
          el("td", { class: "wide" }, when(hit)),
          el("td", { class: "name" }, pathAndName(hit)))))))));
      const pages = el("p", {},
        offset > 0 ? el("a", { href: hashFor("duplicates", { offset: Math.max(offset - 50, 0) }) }, "Previous") : null,
        " ",
        offset + 50 < answer.total ? el("a", { href: hashFor("duplicates", { offset: offset + 50 }) }, "Next") : null);
      show(el("h2", {}, "Duplicates"),
        el("p", { class: "status" }, answer.total + " names with the same size on two or more discs"),
        groups, pages);
    } catch (error) {
      show(el("h2", {}, "Duplicates"), failure(error));
    }
  }

  function route() {
    const hash = location.hash.replace(/^#\/?/, "");
    const at = hash.indexOf("?");
    const name = at < 0 ? hash : hash.slice(0, at);
    const params = new URLSearchParams(at < 0 ? "" : hash.slice(at + 1));
    for (const link of document.querySelectorAll("nav a")) link.removeAttribute("aria-current");
    const current = { discs: "nav-discs", disc: "nav-discs", print: "nav-discs", duplicates: "nav-duplicates" }[name] || "nav-search";
    document.getElementById(current).setAttribute("aria-current", "page");
    if (name === "discs") discsView(params);
    else if (name === "disc") discView(params);
    else if (name === "print") printView(params);
    else if (name === "duplicates") duplicatesView(params);
    else searchView(params);
    if (name !== "search" && name !== "") view.focus();
  }

  document.addEventListener("keydown", event => {
    if (event.key === "/" && document.activeElement.tagName !== "INPUT") {
      event.preventDefault();
      if (searchForm && view.contains(searchForm.input)) searchForm.input.focus();
      else location.hash = "#/search";
    }
  });
  window.addEventListener("hashchange", route);
  loadSummary();
  route();
})();
