"use strict";
// The web page in Debian's chromium, headless, as a user would use it:
// log in, watch the cameras move, switch detection, take a snapshot, open
// the events, play an H.264 clip to its end, find the other clip offered as
// a download, log out. Screenshots at phone and desktop size.
// Usage: node browser_test.js BASE_URL USER PASSWORD SHOTS_DIR
const { chromium } = require("playwright-core");
const assert = require("node:assert/strict");
const path = require("node:path");

const [base, user, password, shots] = process.argv.slice(2);
const sizes = { phone: { width: 390, height: 844 }, desktop: { width: 1280, height: 800 } };
const STEP_MS = 15000;

function shot(page, size, name) {
  return page.screenshot({ path: path.join(shots, `${size}-${name}.png`) });
}

async function logIn(page, name, secret) {
  await page.fill("#user", name);
  await page.fill("#password", secret);
  await page.click("#login");
}

async function cameras(page) {
  const answer = await page.request.get(base + "/api/cameras");
  assert.equal(answer.status(), 200);
  return (await answer.json()).cameras;
}

// A picture counts once the browser has decoded one.
async function pictureShown(img) {
  await img.evaluate((el, ms) => new Promise((resolve, reject) => {
    const end = Date.now() + ms;
    (function look() {
      if (el.naturalWidth > 0) return resolve();
      if (Date.now() > end) return reject(new Error("no picture: " + el.src));
      setTimeout(look, 50);
    })();
  }), STEP_MS);
}

async function loginPage(page, size) {
  await page.goto(base + "/");
  await page.waitForURL(/login\.html$/);
  assert.equal(await page.textContent("#plain-http"),
               "plain HTTP: keep this on a trusted network");
  assert.ok(await page.isVisible("#plain-http"));
  await logIn(page, user, "not the password");
  await page.waitForSelector("#login-error:not([hidden])");
  assert.equal(await page.textContent("#login-error"), "Wrong user name or password.");
  await shot(page, size, "login");
  await logIn(page, user, password);
  await page.waitForURL((url) => url.pathname === "/");
}

// Two pictures of the live stream, a second apart, differ.
async function livePictures(page, size) {
  const img = page.locator("#camera-grid article img").first();
  assert.match(await img.getAttribute("src"), /stream\.mjpg\?fps=\d+$/);
  await pictureShown(img);
  const first = await img.screenshot();
  await page.waitForTimeout(1200);
  const second = await img.screenshot();
  assert.notDeepEqual(first, second, "the live picture does not move");
  await shot(page, size, "cameras");
}

async function switchDetection(page) {
  const before = (await cameras(page))[0].detecting;
  const box = page.locator("#camera-grid article .detect").first();
  await box.click();
  await page.waitForFunction(async (want) => {
    const r = await fetch("api/cameras");
    return (await r.json()).cameras[0].detecting === want;
  }, !before, { timeout: STEP_MS });
  assert.equal((await cameras(page))[0].detecting, !before);
  await box.click();
  await page.waitForFunction(async (want) => {
    const r = await fetch("api/cameras");
    return (await r.json()).cameras[0].detecting === want;
  }, before, { timeout: STEP_MS });
}

async function largeCamera(page, size) {
  await page.locator("#camera-grid article a.picture").first().click();
  await page.waitForURL(/#\/camera\/\d+$/);
  const img = page.locator("#camera-large img");
  assert.match(await img.getAttribute("src"), /stream\.mjpg\?fps=10$/);
  await pictureShown(img);
  await page.click("#camera-large .snapshot");
  await page.waitForSelector("#notice:not([hidden])");
  assert.match(await page.textContent("#notice"), /snapshot taken/);
  await shot(page, size, "camera");
}

// Newest first: the H.264 event of 10:00, then the MPEG-4 one of 9:00.
async function events(page, size) {
  await page.click("#nav-events");
  await page.waitForSelector("#event-list li");
  const starts = await page.locator("#event-list .event-start").allTextContents();
  assert.deepEqual(starts, ["2027-01-03 10:00:00", "2027-01-03 09:00:00"]);
  for (const thumb of await page.locator("#event-list img.thumb").all()) await pictureShown(thumb);
  await shot(page, size, "events");
  await filterEvents(page, "2027-01-04", 0);
  await filterEvents(page, "2027-01-03", 2);
}

async function filterEvents(page, day, count) {
  await page.fill("#filter-day", day);
  await page.selectOption("#filter-camera", "Test camera   NO.1");
  await page.click("#event-filter button[type=submit]");
  await page.waitForFunction((n) => document.querySelectorAll("#event-list li").length === n &&
                             document.getElementById("no-events").hidden === (n > 0), count);
}

async function playClip(page, size) {
  await page.locator("#event-list a.event").first().click();
  await page.waitForURL(/#\/event\/\d+$/);
  const video = page.locator("#event-clip video");
  await video.waitFor();
  for (const img of await page.locator("#event-pictures img").all()) await pictureShown(img);
  assert.equal(await page.locator("#event-pictures img").count(), 2);
  const ended = await video.evaluate((v, ms) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("not ended, at " + v.currentTime)), ms);
    v.addEventListener("ended", () => { clearTimeout(timer); resolve(v.duration); });
    v.addEventListener("error", () => reject(new Error("video error " + v.error.code)));
    v.muted = true;
    v.play().catch(reject);
  }), STEP_MS);
  assert.ok(ended > 1.9 && ended < 2.1, "clip of " + ended + " s");
  await shot(page, size, "event");
}

async function downloadOnly(page) {
  await page.goBack();
  await page.locator("#event-list a.event").nth(1).click();
  await page.waitForSelector("#event-clip p");
  assert.equal(await page.textContent("#event-clip p"),
               "This clip cannot be played in the browser.");
  const link = page.locator("#event-clip a");
  assert.match(await link.getAttribute("href"), /api\/events\/\d+\/clip$/);
  const answer = await page.request.get(new URL(await link.getAttribute("href"), base + "/").href);
  assert.equal(answer.status(), 200);
  assert.equal((await answer.body()).subarray(0, 4).toString(), "RIFF");
}

async function logOut(page) {
  await page.click("#logout");
  await page.waitForURL(/login\.html$/);
  const answer = await page.request.get(base + "/api/cameras");
  assert.equal(answer.status(), 401);
}

async function run(browser, size) {
  const context = await browser.newContext({ viewport: sizes[size] });
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_MS);
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("console", (m) => /Content Security Policy/.test(m.text()) && errors.push(m.text()));
  await loginPage(page, size);
  await livePictures(page, size);
  await switchDetection(page);
  await largeCamera(page, size);
  await events(page, size);
  await playClip(page, size);
  await downloadOnly(page);
  await logOut(page);
  assert.deepEqual(errors, [], "errors in the page's scripts");
  await context.close();
  console.log(size + ": passed");
}

(async () => {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--autoplay-policy=no-user-gesture-required"],
  });
  try {
    for (const size of Object.keys(sizes)) await run(browser, size);
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error("FAIL:", e.message);
  process.exit(1);
});
