"use strict";

// The main page: cameras (a grid, or one large), the events and one event,
// each a view chosen by the address's fragment (#/cameras, #/camera/2,
// #/events, #/event/17), so that the back button and a reload keep it.
(() => {
  const GRID_FPS = 2;
  const LARGE_FPS = 10;
  // A browser opens only six connections to one server; each live picture
  // holds one. Cameras past these show a picture fetched again each second.
  const MAX_STREAMS = 4;
  const STILL_REFRESH_MS = 1000;
  const STATE_REFRESH_MS = 2000;
  const EVENTS_PER_PAGE = 20;
  const NOTICE_MS = 4000;

  const $ = (id) => document.getElementById(id);
  const views = ["cameras-view", "camera-view", "events-view", "event-view"];

  const session = { token: null };
  // Counts the views shown: a view whose data comes after another view was
  // asked for stays hidden.
  let shownView = 0;
  // What the shown view keeps running: timers to stop when it goes.
  let running = [];
  // Events paging: the "before" of every page shown before this one.
  const paging = { filter: { camera: "", day: "" }, before: null, earlier: [] };
  let noticeTimer = null;

  function say(text) {
    const notice = $("notice");
    notice.textContent = text;
    notice.hidden = !text;
    clearTimeout(noticeTimer);
    if (text) noticeTimer = setTimeout(() => (notice.hidden = true), NOTICE_MS);
  }

  function cameraList(body) {
    return body.cameras || [];
  }

  function cameraPath(index, rest) {
    return "api/cameras/" + encodeURIComponent(index) + "/" + rest;
  }

  // Stops what the last view started; a live picture's connection ends when
  // its image has no address any more.
  function leaveView() {
    for (const stop of running) stop();
    running = [];
    for (const img of document.querySelectorAll("img.live")) img.removeAttribute("src");
    for (const id of views) $(id).hidden = true;
  }

  function every(ms, fn) {
    const timer = setInterval(() => Promise.resolve(fn()).catch(() => {}), ms);
    running.push(() => clearInterval(timer));
  }

  function showLive(img, camera, fps, streamed) {
    img.classList.add("live");
    if (streamed) {
      img.src = cameraPath(camera.index, "stream.mjpg?fps=" + fps);
      return;
    }
    const refresh = () => (img.src = cameraPath(camera.index, "picture.jpg?t=" + Date.now()));
    refresh();
    every(STILL_REFRESH_MS, refresh);
  }

  function stateText(camera) {
    if (!camera.connected) return "not connected";
    const parts = [];
    if (camera.motion) parts.push("motion");
    if (camera.recording) parts.push("recording");
    if (camera.fps) parts.push(camera.fps + " fps");
    return parts.join(" · ");
  }

  function fillCard(card, camera) {
    card.querySelector(".name").textContent = camera.name;
    const state = card.querySelector(".state");
    state.textContent = stateText(camera);
    card.classList.toggle("motion", !!camera.motion);
    card.classList.toggle("offline", !camera.connected);
    card.querySelector(".detect").checked = !!camera.detecting;
    card.querySelector(".record").checked = !!camera.recording;
  }

  async function switchCamera(camera, what, input) {
    input.disabled = true;
    try {
      const answer = await Ombrel.post(cameraPath(camera.index, what), { on: input.checked },
                                       session.token);
      if (answer.status === 401) return Ombrel.toLogin();
      if (!answer.ok) {
        input.checked = !input.checked;
        say(camera.name + ": " + (await Ombrel.reasonOf(answer)));
      }
    } catch (e) {
      input.checked = !input.checked;
      say("The program cannot be reached.");
    } finally {
      input.disabled = false;
    }
  }

  async function snapshot(camera) {
    try {
      const answer = await Ombrel.post(cameraPath(camera.index, "snapshot"), {}, session.token);
      if (answer.status === 401) return Ombrel.toLogin();
      if (!answer.ok) return say(camera.name + ": " + (await Ombrel.reasonOf(answer)));
      say(camera.name + ": snapshot taken into the picture folder");
    } catch (e) {
      say("The program cannot be reached.");
    }
  }

  function makeCard(camera, fps, streamed, large) {
    const card = $("camera-card").content.firstElementChild.cloneNode(true);
    card.dataset.index = camera.index;
    if (large) card.classList.add("large");
    const link = card.querySelector(".picture");
    if (!large) link.href = "#/camera/" + encodeURIComponent(camera.index);
    const img = card.querySelector("img");
    img.alt = camera.name;
    showLive(img, camera, fps, streamed);
    const detect = card.querySelector(".detect");
    detect.addEventListener("change", () => switchCamera(camera, "detect", detect));
    const record = card.querySelector(".record");
    record.addEventListener("change", () => switchCamera(camera, "record", record));
    card.querySelector(".snapshot").addEventListener("click", () => snapshot(camera));
    fillCard(card, camera);
    return card;
  }

  // Keeps the cards' states fresh; a switch being changed is left alone.
  function refreshStates(container) {
    every(STATE_REFRESH_MS, async () => {
      const cameras = cameraList(await Ombrel.getJson("api/cameras"));
      for (const camera of cameras) {
        const card = container.querySelector('[data-index="' + camera.index + '"]');
        if (card && !card.querySelector("input:disabled")) fillCard(card, camera);
      }
    });
  }

  async function showCameras(view) {
    const cameras = cameraList(await Ombrel.getJson("api/cameras"));
    if (view !== shownView) return;
    const grid = $("camera-grid");
    grid.replaceChildren(
      ...cameras.map((camera, i) => makeCard(camera, GRID_FPS, i < MAX_STREAMS, false)));
    $("no-cameras").hidden = cameras.length > 0;
    $("cameras-view").hidden = false;
    refreshStates(grid);
  }

  async function showCamera(view, index) {
    const cameras = cameraList(await Ombrel.getJson("api/cameras"));
    if (view !== shownView) return;
    const camera = cameras.find((c) => String(c.index) === index);
    if (!camera) return (location.hash = "#/cameras");
    const holder = $("camera-large");
    holder.replaceChildren(makeCard(camera, LARGE_FPS, true, true));
    $("camera-view").hidden = false;
    refreshStates(holder);
  }

  function filesOf(event, kind) {
    return (event.files || []).filter((f) => f.kind === kind && !f.deleted);
  }

  function eventPath(event, rest) {
    return "api/events/" + encodeURIComponent(event.id) + "/" + rest;
  }

  // "YYYY-MM-DD HH:MM:SS" of a stored time, without its milliseconds.
  function timeText(stored) {
    return String(stored || "").replace(/\.\d+$/, "");
  }

  function lengthText(ms) {
    const s = Math.round((ms || 0) / 1000);
    return s < 60 ? s + " s" : Math.floor(s / 60) + " min " + (s % 60) + " s";
  }

  function eventFacts(event) {
    const facts = [lengthText(event.length_ms)];
    if (event.largest_change) facts.push("largest change " + event.largest_change + " %");
    const pictures = event.pictures || 0;
    if (pictures) facts.push(pictures + (pictures === 1 ? " picture" : " pictures"));
    if (event.clip) facts.push("clip");
    return facts.join(" · ");
  }

  function eventRow(event) {
    const row = $("event-row").content.firstElementChild.cloneNode(true);
    row.querySelector("a").href = "#/event/" + encodeURIComponent(event.id);
    const thumb = row.querySelector(".thumb");
    if (event.pictures) thumb.src = eventPath(event, "thumb.jpg");
    else thumb.classList.add("missing");
    thumb.addEventListener("error", () => thumb.classList.add("missing"));
    row.querySelector(".event-camera").textContent = event.camera;
    row.querySelector(".event-start").textContent = timeText(event.start);
    row.querySelector(".event-more").textContent = eventFacts(event);
    return row;
  }

  function eventQuery(before, limit) {
    const query = new URLSearchParams();
    if (paging.filter.camera) query.set("camera", paging.filter.camera);
    if (paging.filter.day) query.set("day", paging.filter.day);
    if (before !== null) query.set("before", before);
    query.set("limit", limit);
    return "api/events?" + query.toString();
  }


  // The open cameras, and those of the events seen, which may be closed now.
  const eventCameras = new Set();

  async function fillCameraFilter() {
    const select = $("filter-camera");
    const cameras = cameraList(await Ombrel.getJson("api/cameras"));
    const names = new Set([...cameras.map((c) => c.name), ...eventCameras]);
    if (paging.filter.camera) names.add(paging.filter.camera);
    select.replaceChildren(select.options[0]);
    for (const name of [...names].sort()) select.add(new Option(name, name));
    select.value = paging.filter.camera;
    $("filter-day").value = paging.filter.day;
  }

  async function showEvents(view) {
    await fillCameraFilter();
    const page = await Ombrel.getJson(eventQuery(paging.before, EVENTS_PER_PAGE));
    if (view !== shownView) return;
    const events = page.events || [];
    const known = eventCameras.size;
    for (const event of events) eventCameras.add(event.camera);
    if (eventCameras.size > known) await fillCameraFilter();
    $("event-list").replaceChildren(...events.map(eventRow));
    $("no-events").hidden = events.length > 0;
    $("newer").disabled = paging.earlier.length === 0;
    $("older").disabled = page.next === null || page.next === undefined;
    $("older").dataset.next = page.next ?? "";
    $("events-view").hidden = false;
  }

  function reloadEvents() {
    leaveView();
    showEvents(++shownView).catch((e) => say(e.message));
  }

  function onFilter(e) {
    e.preventDefault();
    paging.filter = { camera: $("filter-camera").value, day: $("filter-day").value };
    paging.before = null;
    paging.earlier = [];
    reloadEvents();
  }

  function onOlder() {
    paging.earlier.push(paging.before);
    paging.before = $("older").dataset.next;
    reloadEvents();
  }

  function onNewer() {
    paging.before = paging.earlier.pop() ?? null;
    reloadEvents();
  }

  // Plays the MP4 the program makes of an H.264 clip; any other clip the
  // browser cannot play is offered as a download only.
  function clipPlayer(event) {
    const box = document.createElement("div");
    box.className = "clip";
    const video = document.createElement("video");
    video.controls = true;
    video.playsInline = true;
    video.preload = "metadata";
    video.src = eventPath(event, "clip.mp4");
    const download = document.createElement("a");
    download.href = eventPath(event, "clip");
    download.download = "";
    download.textContent = "Download the clip (AVI)";
    video.addEventListener("error", () => {
      const text = document.createElement("p");
      text.textContent = "This clip cannot be played in the browser.";
      video.replaceWith(text);
    });
    box.append(video, download);
    return box;
  }

  function pictureLink(event, file, i) {
    const link = document.createElement("a");
    link.href = eventPath(event, "pictures/" + file.n + ".jpg");
    link.target = "_blank";
    const img = document.createElement("img");
    img.src = link.href;
    img.loading = "lazy";
    img.alt = "Picture " + (i + 1);
    link.append(img);
    return link;
  }

  // The record lists events before an id, newest first: the one before
  // id + 1 is the event itself.
  async function showEvent(view, id) {
    const page = await Ombrel.getJson("api/events?before=" +
                                      encodeURIComponent(Number(id) + 1) + "&limit=1");
    if (view !== shownView) return;
    const event = (page.events || []).find((e) => String(e.id) === id);
    if (!event) {
      say("There is no event " + id + ".");
      return (location.hash = "#/events");
    }
    $("event-title").textContent = event.camera;
    $("event-time").textContent = timeText(event.start);
    $("event-facts").textContent = eventFacts(event);
    $("event-clip").replaceChildren(...(event.clip ? [clipPlayer(event)] : []));
    $("event-pictures").replaceChildren(
      ...filesOf(event, "picture").map((file, i) => pictureLink(event, file, i)));
    $("event-view").hidden = false;
  }

  function route() {
    leaveView();
    for (const video of document.querySelectorAll("video")) video.removeAttribute("src");
    const [view, arg] = location.hash.replace(/^#\/?/, "").split("/");
    $("nav-cameras").classList.toggle("current", view !== "events" && view !== "event");
    $("nav-events").classList.toggle("current", view === "events" || view === "event");
    const n = ++shownView;
    const shown = view === "camera" ? showCamera(n, arg)
                : view === "events" ? showEvents(n)
                : view === "event" ? showEvent(n, arg)
                : showCameras(n);
    shown.catch((e) => say(e.message));
  }

  async function logOut() {
    try {
      await Ombrel.post("api/logout", {}, session.token);
    } finally {
      Ombrel.toLogin();
    }
  }

  // A hidden page holds no live pictures; they come back when it is shown.
  function onVisibility() {
    if (document.hidden) leaveView();
    else route();
  }

  async function start() {
    const me = await Ombrel.getJson("api/session");
    session.token = me.token;
    $("user-name").textContent = me.user;
    $("logout").addEventListener("click", logOut);
    $("event-filter").addEventListener("submit", onFilter);
    $("older").addEventListener("click", onOlder);
    $("newer").addEventListener("click", onNewer);
    window.addEventListener("hashchange", route);
    document.addEventListener("visibilitychange", onVisibility);
    route();
  }

  start().catch(() => {});
})();
