// The browser view in a real browser: the system's Chromium, headless,
// driven through its DevTools protocol by playwright-core (no browser is
// downloaded). Run by browser_test.sh against a cdindex-web serving the
// catalogue make_catalogue.sh made.
//
//   node browser_test.js URL SHOT_DIR [IMAGES_DIR]
//
// Exit status: 0 every check passed, 1 a check failed (a screenshot of the
// view kept in SHOT_DIR), 77 no browser here. With IMAGES_DIR, the README's
// screenshots are written there too.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");

const [url, shotDir, imagesDir] = process.argv.slice(2);
const browserPath = process.env.CHROMIUM || "/usr/bin/chromium";
if (!fs.existsSync(browserPath)) {
  console.log("SKIP: no Chromium at " + browserPath);
  process.exit(77);
}
let chromium;
try {
  ({ chromium } = require("playwright-core"));
} catch (error) {
  console.log("SKIP: playwright-core is not installed (npm ci in tests/web)");
  process.exit(77);
}

const failures = [];
let page = null;
let step = "start";

async function check(name, body) {
  step = name;
  try {
    await body();
    console.log("ok   " + name);
  } catch (error) {
    failures.push(name);
    console.log("FAIL " + name + ": " + (error && error.message ? error.message.split("\n")[0] : error));
    if (page) {
      fs.mkdirSync(shotDir, { recursive: true });
      const file = path.join(shotDir, name.replace(/[^A-Za-z0-9]+/g, "_") + ".png");
      await page.screenshot({ path: file, fullPage: true }).catch(() => {});
      console.log("     screenshot: " + file);
    }
  }
}

// Waits until the function, run in the page, gives a true value. Polled
// from here: the page's CSP forbids the evaluation of strings that
// Playwright's own waitForFunction uses.
async function until(predicate, arg, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(predicate, arg).catch(() => false);
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + predicate.toString().slice(0, 120));
    await new Promise(resolve => setTimeout(resolve, 25));
  }
}

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function rowsText(selector) {
  return page.$$eval(selector + " tbody tr", rows => rows.map(r => r.textContent));
}

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "cdindex-web-chromium-"));
  // A new, empty profile (the user data directory) for every run.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath,
    headless: true,
    viewport: { width: 1100, height: 800 },
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--no-first-run"],
  }).catch(error => {
    console.log("SKIP: Chromium does not start here: " + error.message.split("\n")[0]);
    process.exit(77);
  });
  page = await context.newPage();
  const dialogs = [];
  const pageErrors = [];
  const foreign = [];
  page.on("dialog", dialog => { dialogs.push(dialog.message()); dialog.dismiss().catch(() => {}); });
  page.on("pageerror", error => pageErrors.push(error.message));
  page.on("request", request => {
    if (!request.url().startsWith(url)) foreign.push(request.url());
  });
  page.on("console", message => {
    if (message.type() === "error") pageErrors.push(message.text());
  });

  await check("the page loads with its script under the CSP", async () => {
    await page.goto(url);
    await page.waitForSelector("input[type=search]#q");
    await until(() => document.getElementById("summary").textContent.includes("4 discs"));
  });

  await check("typing searches as you type", async () => {
    await page.focus("#q");
    await page.keyboard.type("img");
    // Nine photos, and the file whose whole name is markup.
    await until(() => document.querySelectorAll("#hits tbody tr").length === 10);
    // More keys narrow the answer.
    await page.keyboard.type("_00");
    await until(() => document.querySelectorAll("#hits tbody tr").length === 6);
    await page.fill("#q", "");
    await page.keyboard.type("holiday.t");
    await until(() => document.querySelectorAll("#hits tbody tr").length === 1);
    const one = await rowsText("#hits");
    expect(one[0].includes("CD000000") && one[0].includes("1,200") && one[0].includes("2003-06-14") &&
           one[0].includes("/DOCS/HOLIDAY.TXT"), "the row shows disc, size, date, path: " + one[0]);
    if (imagesDir) {
      await page.fill("#q", "img");
      await until(() => document.querySelectorAll("#hits tbody tr").length === 10);
      await page.screenshot({ path: path.join(imagesDir, "cdindex-web-search.png") });
      await page.fill("#q", "holiday.t");
      await until(() => document.querySelectorAll("#hits tbody tr").length === 1);
    }
  });

  await check("a result leads to its folder", async () => {
    await page.click("#hits tbody tr a[href*='path=']");
    await page.waitForSelector("#folders, #files");
    const crumbs = await page.$eval("ol.crumbs", n => n.textContent);
    expect(crumbs.includes("DOCS"), "the folder DOCS is shown: " + crumbs);
    const files = await rowsText("#files");
    expect(files.some(f => f.includes("HOLIDAY.TXT")) && files.some(f => f.includes("REPORT.DOC")),
           "the folder's files: " + JSON.stringify(files));
  });

  await check("every kind of search", async () => {
    // Each with the part of a name every one of its rows shows: the rows of
    // the search before are still shown until the answer comes.
    const cases = [["name", "readme.txt", 3, "README.TXT"], ["prefix", "SETU", 2, "SETUP.EXE"],
                   ["contains", "track", 4, "TRACK"], ["glob", "IMG_?00[13].JPG", 4, "IMG_"],
                   ["regex", "^TRACK0[12]", 2, "TRACK0"]];
    for (const [kind, text, count, shown] of cases) {
      await page.goto(url + "#/search?kind=" + kind + "&q=" + encodeURIComponent(text));
      await until(([n, part]) => {
        const s = document.getElementById("status");
        const rows = [...document.querySelectorAll("#hits tbody tr")];
        return s && s.textContent.startsWith(n + " match") && rows.every(r => r.textContent.includes(part));
      }, [count, shown]);
      const rows = await rowsText("#hits");
      expect(rows.length === count, kind + " " + text + ": " + rows.length + " rows");
    }
  });

  await check("the discs and a disc's folders, clicked through", async () => {
    await page.goto(url + "#/");
    await page.click("#nav-discs");
    await page.waitForSelector("#discs tbody tr");
    const discs = await rowsText("#discs");
    expect(discs.length === 4, "four discs: " + JSON.stringify(discs));
    expect(discs[1].includes("Shelf 3, <b>blue</b> sleeve"), "the note as text: " + discs[1]);
    expect(await page.$$eval("#discs b", n => n.length) === 0, "no element made from a note");
    await page.click("#discs a[href*='CD000000']");
    await page.waitForSelector("#folders");
    await page.click("#folders a:text('PHOTOS/')");
    await until(() => (document.querySelector("ol.crumbs") || {}).textContent.includes("PHOTOS"));
    await page.click("#folders a:text('2003/')");
    await until(() => (document.querySelector("ol.crumbs") || {}).textContent.includes("2003"));
    await page.click("#folders a:text('HOLIDAY/')");
    await until(() => document.querySelectorAll("#files tbody tr").length === 6);
    // Back up through the path shown above the folder.
    await page.click("ol.crumbs a:text('PHOTOS')");
    await until(() => !(document.querySelector("ol.crumbs") || {}).textContent.includes("2003"));
  });

  await check("the treemap is drawn", async () => {
    await page.goto(url + "#/disc?disc=CD000000&path=%5C");
    await page.waitForSelector("svg#treemap rect");
    const rects = await page.$$eval("svg#treemap rect.folder", rs => rs.map(r => ({
      w: Number(r.getAttribute("width")), h: Number(r.getAttribute("height")),
      title: r.querySelector("title").textContent })));
    expect(rects.length >= 3, "a rectangle per folder: " + JSON.stringify(rects));
    // SPECIAL holds a file of 123,456,789 bytes, more than the suite's
    // SIZE holds: counted whole, it is the largest.
    const special = rects.find(r => r.title.startsWith("SPECIAL/"));
    expect(special && rects.every(r => special.w * special.h >= r.w * r.h),
           "SPECIAL, the largest folder, has the largest area");
    const area = rects.reduce((s, r) => s + r.w * r.h, 0);
    const box = await page.$eval("svg#treemap", s => s.viewBox.baseVal.width * s.viewBox.baseVal.height);
    expect(Math.abs(area - box) < box * 0.01, "the rectangles fill the picture: " + area + " of " + box);
    // On its label: the folders inside lead to themselves.
    await page.click("svg#treemap rect.folder >> nth=0", { position: { x: 8, y: 6 } });
    await until(() => (document.querySelector("ol.crumbs") || {}).textContent.includes("SPECIAL"));
    if (imagesDir) {
      await page.goto(url + "#/disc?disc=CD000001&path=%5C");
      await page.waitForSelector("svg#treemap rect");
      await page.screenshot({ path: path.join(imagesDir, "cdindex-web-disc.png") });
    }
  });

  await check("the picture's second level, named when pointed at or focused", async () => {
    await page.goto(url + "#/disc?disc=CD000000&path=%5C");
    await page.waitForSelector("svg#treemap rect.inner");
    const inner = await page.$$eval("svg#treemap rect.inner", rs => rs.map(r => r.getAttribute("aria-label")));
    expect(inner.some(l => l.startsWith("PHOTOS/2003/ ")) && inner.some(l => l.startsWith("PHOTOS/2004/ ")),
           "PHOTOS holds its two folders: " + JSON.stringify(inner));
    // Every rectangle inside its folder's.
    const outside = await page.evaluate(() => {
      const folders = [...document.querySelectorAll("svg#treemap rect.folder")].map(r => r.getBBox());
      return [...document.querySelectorAll("svg#treemap rect.inner")].filter(r => {
        const b = r.getBBox();
        return !folders.some(f => b.x >= f.x - 0.5 && b.y >= f.y - 0.5 && b.x + b.width <= f.x + f.width + 0.5 &&
                                  b.y + b.height <= f.y + f.height + 0.5);
      }).length;
    });
    expect(outside === 0, outside + " inner rectangles outside their folder");
    // The pointer away from the picture first: a rectangle drawn under it
    // would name itself on hover.
    await page.mouse.move(0, 0);
    await page.focus("svg#treemap rect.inner >> nth=0");
    await until(expected => document.getElementById("treemap-caption").textContent === expected, inner[0])
      .catch(async () => {
        throw new Error("focus names the rectangle: " + await page.$eval("#treemap-caption", c => c.textContent));
      });
    await page.keyboard.press("Enter");
    await until(() => (document.querySelector("ol.crumbs") || {}).textContent.includes("PHOTOS"));
  });

  await check("a folder of 1,100 small folders: the largest drawn, the rest as one", async () => {
    const directories = [];
    for (let i = 0; i < 1100; ++i)
      directories.push({ name: "F" + String(i).padStart(4, "0"), path: "/F" + String(i).padStart(4, "0") + "/",
                         files: 1, directories: 0, bytes: 1000 + i, unknown_sizes: 0, cut: false, children: [] });
    const answer = { disc: { disc: "CD000099", table: "CD000099.DBF", slots: [], readable: true, files: 1100,
                             directories: 1100, bytes: 1100 * 1550, unknown_sizes: 0, cut_paths: 0,
                             indexed: "2024-05-01T10:00:00Z" },
                     path: "/", cut: false, parents: ["/"], directories: directories, files: [],
                     files_total: 0, files_bytes: 0, offset: 0 };
    await page.route(/\/api\/disc\?/, route => route.fulfill({ contentType: "application/json",
                                                             body: JSON.stringify(answer) }));
    await page.goto(url + "#/disc?disc=CD000099&path=%5C");
    await page.waitForSelector("svg#treemap rect.folder");
    const labels = await page.$$eval("svg#treemap rect.folder", rs => rs.map(r => r.getAttribute("aria-label")));
    await page.unroute(/\/api\/disc\?/);
    expect(labels.length === 48, "48 rectangles: " + labels.length);
    expect(labels[0].startsWith("F1099/") && labels.some(l => l.startsWith("(1,053 smaller items)")),
           "the largest first, the rest as one: " + labels.slice(-2));
  });

  await check("the discs sort by each column", async () => {
    await page.goto(url + "#/discs");
    await page.waitForSelector("#discs tbody tr");
    const order = () => page.$$eval("#discs tbody tr", rs => rs.map(r => r.cells[0].textContent));
    await page.click("#discs button[data-sort='size']");
    await until(() => document.querySelector("#discs th[aria-sort='descending'] button[data-sort='size']"));
    const bySize = await order();
    expect(JSON.stringify(bySize) === JSON.stringify(["CD000003", "CD000000", "CD000001", "CD000002"]),
           "the largest first: " + JSON.stringify(bySize));
    await page.click("#discs button[data-sort='size']");
    await until(() => document.querySelector("#discs th[aria-sort='ascending'] button[data-sort='size']"));
    const reversed = await order();
    expect(JSON.stringify(reversed) === JSON.stringify(bySize.slice().reverse()), "reversed: " + reversed);
    expect((await page.evaluate(() => location.hash)).includes("sort=size"), "the order kept in the address");
    await page.reload();
    await page.waitForSelector("#discs th[aria-sort='ascending'] button[data-sort='size']");
  });

  await check("a disc's listing as CSV and printable", async () => {
    await page.goto(url + "#/disc?disc=CD000001&path=%5C");
    await page.waitForSelector("#listing-csv");
    const csv = await page.evaluate(async () => {
      const response = await fetch(document.getElementById("listing-csv").getAttribute("href"));
      return [response.headers.get("content-type"), response.headers.get("content-disposition"), await response.text()];
    });
    expect(csv[0].startsWith("text/csv") && csv[1].includes("CD000001.csv"), "served as a CSV file: " + csv.slice(0, 2));
    const rows = csv[2].trim().split("\r\n");
    expect(rows[0].startsWith("disc,label,slots,path,name,size,date,cut,") && rows.length === 8, "seven files: " + rows.length);
    await page.click("#listing-print");
    await page.waitForSelector("#listing tbody tr");
    const printed = await rowsText("#listing");
    expect(printed.length === 7 && printed.some(r => r.includes("/MUSIC/ALBUM4/TRACK04.MP3")),
           "every file: " + JSON.stringify(printed));
    await page.emulateMedia({ media: "print" });
    const hidden = await page.evaluate(() => getComputedStyle(document.querySelector("header")).display);
    await page.emulateMedia({ media: "screen" });
    expect(hidden === "none", "the page's header is left off the print");
  });

  await check("a search opened shows no rows of another while it waits", async () => {
    await page.goto(url + "#/search?q=readme");
    await until(() => /^3 matches/.test(document.getElementById("status").textContent));
    await page.goto(url + "#/discs");
    await page.waitForSelector("#discs tbody tr");
    // Hold the next answer back until the view has been looked at.
    let release;
    const held = new Promise(resolve => { release = resolve; });
    await page.route(/\/api\/search\?/, async route => { await held; await route.continue(); });
    await page.goto(url + "#/search?q=setup");
    await page.waitForSelector("#q");
    const shown = await page.evaluate(() => [document.querySelectorAll("#hits tbody tr").length,
                                               document.getElementById("status").textContent]);
    release();
    await until(() => /^2 matches/.test(document.getElementById("status").textContent));
    await page.unroute(/\/api\/search\?/);
    expect(shown[0] === 0 && shown[1] === "", "nothing of the search before: " + JSON.stringify(shown));
  });

  await check("a name that is markup shows as text and runs nothing", async () => {
    await page.goto(url + "#/search?kind=glob&q=" + encodeURIComponent("*.htm"));
    await until(() => (document.querySelector("#hits tbody") || {}).textContent.includes(".htm"));
    const row = (await rowsText("#hits"))[0];
    expect(row.includes("/<img src=x onerror=alert(1)>/") && row.includes(".htm"), "the name as text: " + row);
    expect(await page.$$eval("#hits img, #hits i", n => n.length) === 0, "no element made from a name");
    await page.click("#hits tbody tr a[href*='path=']");
    await page.waitForSelector("#files tbody tr");
    const files = await rowsText("#files");
    expect(files[0].includes("<img src=x onerror=alert(1)>.htm"), "the folder's file as text: " + files[0]);
    expect(await page.$$eval("main img, main i", n => n.length) === 0, "no element made from a name");
    expect(dialogs.length === 0, "no dialog opened: " + JSON.stringify(dialogs));
  });

  await check("control characters and code page 437 shown", async () => {
    await page.goto(url + "#/disc?disc=CD000000&path=%5CSPECIAL%5C");
    await page.waitForSelector("#files tbody tr");
    const files = (await rowsText("#files")).join("|");
    expect(files.includes("a\u263Ab.txt"), "the control byte as its glyph: " + files);
    expect(files.includes("CAF\u00C9.DOC") || files.includes("Caf\u00E9.doc"), "the accented letter: " + files);
    expect(files.includes("123,456,789"), "a size too large for the suite's column, whole: " + files);
  });

  await check("cut values marked as cdindex-find marks them", async () => {
    await page.goto(url + "#/search?q=deepfile");
    await until(() => (document.querySelector("#hits tbody") || {}).textContent.includes("DEEPFILE"));
    const row = (await rowsText("#hits"))[0];
    expect(row.includes("/WIN98/DEEPER/FOLDERS/NESTED/FAR/DOWN/BELOW/T\u2026/DEEPFILE.TXT\u2026"),
           "the cut path and name marked: " + row);
    const titles = await page.$$eval("#hits abbr.cut", marks => marks.map(m => m.title));
    expect(titles.length === 2 && titles[0].includes("path") && titles[1].includes("name"),
           "each mark says why: " + JSON.stringify(titles));
    await page.goto(url + "#/search?q=readme");
    await until(() => /^3 matches/.test(document.getElementById("status").textContent));
    expect(await page.$$eval("#hits abbr.cut", marks => marks.length) === 0, "a short name is not marked");
    // The cut path leads to the folder it names, marked too.
    await page.goto(url + "#/search?q=deepfile");
    await until(() => (document.querySelector("#hits tbody") || {}).textContent.includes("DEEPFILE"));
    await page.click("#hits tbody tr a[href*='path=']");
    await page.waitForSelector("#files tbody tr");
    expect(await page.$$eval("ol.crumbs [aria-current] abbr.cut", m => m.length) === 1, "the folder marked cut");
    const files = await rowsText("#files");
    expect(files[0].includes("DEEPFILE.TXT\u2026"), "the folder's file marked: " + files[0]);
    await page.click("ol.crumbs a:text('BELOW')");
    await until(() => document.querySelectorAll("#folders tbody tr").length === 1);
    const folders = await rowsText("#folders");
    expect(folders[0].startsWith("T\u2026/"), "the cut folder in its parent: " + folders[0]);
  });

  await check("whole names, real sizes and times in a disc's folders", async () => {
    await page.goto(url + "#/disc?disc=CD000003&path=%2F");
    await page.waitForSelector("#folders tbody tr");
    const folders = (await rowsText("#folders")).join("|");
    for (const name of ["日本語/", "Русский/", "Ελληνικά/", ".config/", "Only/"])
      expect(folders.includes(name), "the folder " + name + ": " + folders);
    expect((await rowsText("#files")).join("|").includes(".hidden"), "the dot-file at the root");
    // The 5 GiB file's folder is the picture's largest rectangle, at its size.
    const rects = await page.$$eval("svg#treemap rect.folder", rs => rs.map(r => ({
      area: Number(r.getAttribute("width")) * Number(r.getAttribute("height")), label: r.getAttribute("aria-label") })));
    rects.sort((a, b) => b.area - a.area);
    expect(rects[0].label === "Video/ 5.0 GiB", "the largest: " + JSON.stringify(rects[0]));
    await page.click("#folders a:text('Video/')");
    await until(() => (document.querySelector("#files tbody") || {}).textContent.includes("huge.mkv"));
    const video = (await rowsText("#files"))[0];
    expect(video.includes("5,368,709,120") && video.includes("2019-07-14 15:30:12 UTC"),
           "the real size and the time: " + video);
    await page.goto(url + "#/disc?disc=CD000003&path=" + encodeURIComponent("/Names/"));
    await page.waitForSelector("#files tbody tr");
    const names = await page.$$eval("#files tbody td.name", cells => cells.map(c => c.textContent));
    expect(names.some(n => n.length === 200 && n.startsWith("Two_hundred_")) && names.some(n => n.length === 70),
           "the names of 70 and 200 characters, whole: " + JSON.stringify(names.map(n => n.length)));
    expect(await page.$$eval("#files abbr.cut", m => m.length) === 0, "a whole name is not marked cut");
    const crumbs = await page.$eval("ol.crumbs", n => n.textContent);
    expect(crumbs.includes("Names/"), "the way down: " + crumbs);
  });

  await check("a search shows whole names and real sizes, and finds folders", async () => {
    await page.goto(url + "#/search?q=huge");
    await until(() => /^1 match/.test(document.getElementById("status").textContent));
    const huge = (await rowsText("#hits"))[0];
    expect(huge.includes("/Video/huge.mkv") && huge.includes("5,368,709,120") && huge.includes("2019-07-14 15:30:12 UTC"),
           "the whole name, size and time: " + huge);
    await page.goto(url + "#/search?kind=name&q=" + encodeURIComponent("русский"));
    await until(() => /^1 match/.test(document.getElementById("status").textContent));
    const folder = (await rowsText("#hits"))[0];
    expect(folder.includes("/Русский/"), "a folder found by its name, in either case: " + folder);
    await page.click("#hits tbody tr span.folder");
    await until(() => (document.querySelector("#files tbody") || {}).textContent.includes("Привет мир.txt"));
    const crumbs = await page.$eval("ol.crumbs", n => n.textContent);
    expect(crumbs.includes("Русский/"), "the folder opened: " + crumbs);
  });

  await check("the duplicates", async () => {
    await page.click("#nav-duplicates");
    await page.waitForSelector("section.group");
    const groups = await page.$$eval("section.group h3", hs => hs.map(h => h.textContent));
    expect(groups.length === 3, "three groups: " + JSON.stringify(groups));
    expect(groups[0].startsWith("README.TXT, 2,048 bytes, 2 copies"), groups[0]);
  });

  await check("the keyboard alone reaches a result", async () => {
    await page.goto(url + "#/");
    await page.waitForSelector("#q");
    await page.keyboard.press("Escape");
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press("/");
    expect(await page.evaluate(() => document.activeElement.id) === "q", "/ goes to the search field");
    await page.keyboard.type("vga");
    // Wait for the answer to the whole word: an answer to "v" or "vg" may be
    // shown first, and the table it drew is replaced, focus and all.
    await until(() => document.getElementById("status").textContent.startsWith("1 match") &&
                      document.querySelectorAll("#hits tbody tr").length === 1 &&
                      document.querySelector("#hits tbody").textContent.includes("VGA.DRV"));
    // Tab through the form to the first link of the first result, then Enter.
    let href = "";
    for (let i = 0; i < 10 && !href.includes("path="); ++i) {
      await page.keyboard.press("Tab");
      href = await page.evaluate(() => document.activeElement.getAttribute("href") || "");
    }
    expect(href.includes("path="), "Tab reaches the result's folder link: " + href);
    await page.keyboard.press("Enter");
    await until(() => (document.querySelector("ol.crumbs") || {}).textContent.includes("DRIVERS"));
  });

  await check("readable on a phone-sized window", async () => {
    await page.setViewportSize({ width: 375, height: 740 });
    const views = [["#/search?q=readme", "#hits tbody tr"], ["#/discs", "#discs tbody tr"],
                   ["#/duplicates", "section.group"], ["#/disc?disc=CD000000&path=%5C", "svg#treemap text"]];
    for (const [hash, ready] of views) {
      await page.goto(url + hash);
      await page.waitForSelector(ready);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      expect(overflow <= 1, hash + ": no sideways scrolling of the page: " + overflow + " px");
    }
    // The disc's picture: its labels as large as the page's small print,
    // each inside its rectangle.
    const labels = await page.evaluate(() => {
      const picture = document.getElementById("treemap");
      const scale = picture.getBoundingClientRect().width / picture.viewBox.baseVal.width;
      return [...picture.querySelectorAll("text")].map(t => {
        const box = t.getBBox(), rect = t.parentNode.querySelector("rect");
        return { text: t.textContent, px: parseFloat(getComputedStyle(t).fontSize) * scale,
                 inside: box.x + box.width <= Number(rect.getAttribute("x")) + Number(rect.getAttribute("width")) };
      });
    });
    expect(labels.length >= 1 && labels.every(l => l.px >= 11 && l.inside),
           "readable labels inside their rectangles: " + JSON.stringify(labels));

    // A long label and note (answered here): the note on a line of its own
    // under its disc, as wide as the table; a column again on a wide screen.
    const disc = (n, label, note) => ({ disc: "CD00000" + n, table: "CD00000" + n + ".DBF", slots: ["E:" + n],
      label: label, note: note, readable: true, files: 123456, directories: 789, bytes: 734003200,
      unknown_sizes: 0, cut_paths: 0, indexed: "2024-05-01T10:00:00Z" });
    const discs = [disc(0, "PHOTOS_2003_SUMMER_HOLIDAY", "Shelf 3, blue sleeve; the box in the attic with the others"),
                   disc(1, "WIN98SE", "Install disc"), disc(2)];
    await page.route(/\/api\/discs$/, route => route.fulfill({ contentType: "application/json",
                                                            body: JSON.stringify({ discs: discs }) }));
    await page.goto(url + "#/discs");
    await until(() => document.querySelectorAll("#discs tr.note-row").length === 2);
    const notes = await page.$$eval("#discs td.note", ns => ns.map(n => n.getBoundingClientRect().width));
    const table = await page.$eval("#discs", t => t.getBoundingClientRect().width);
    expect(notes.every(w => w >= table - 1), "each note as wide as the table: " + notes + " of " + table);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    expect(overflow <= 1, "a long label wraps: " + overflow + " px");
    await page.setViewportSize({ width: 1100, height: 800 });
    await until(() => document.querySelectorAll("#discs tr.note-row").length === 0 &&
                      document.querySelectorAll("#discs tbody td.note").length === 3);
    await page.unroute(/\/api\/discs$/);
  });

  await check("nothing fetched from elsewhere, no script error", async () => {
    expect(foreign.length === 0, "requests elsewhere: " + JSON.stringify(foreign));
    expect(pageErrors.length === 0, "errors: " + JSON.stringify(pageErrors));
  });

  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
  console.log(failures.length ? failures.length + " check(s) failed" : "every check passed");
  process.exit(failures.length ? 1 : 0);
})().catch(error => {
  console.log("FAIL at " + step + ": " + error.message);
  process.exit(1);
});
