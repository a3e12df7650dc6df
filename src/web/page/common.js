"use strict";

// What the login page and the main page share: the warning on plain HTTP
// and the calls of the JSON interface.
const Ombrel = (() => {
  const LOGIN_PAGE = "login.html";

  function showPlainHttpWarning() {
    const warning = document.getElementById("plain-http");
    if (warning && location.protocol !== "https:") warning.hidden = false;
  }

  // token: the session's, for every POST; null for the login itself.
  async function post(path, body, token) {
    const headers = { "Content-Type": "application/json" };
    if (token) headers["X-Ombrel-Token"] = token;
    return fetch(path, {
      method: "POST",
      headers,
      credentials: "same-origin",
      body: JSON.stringify(body || {}),
    });
  }

  async function getJson(path) {
    const answer = await fetch(path, { credentials: "same-origin" });
    if (answer.status === 401) {
      toLogin();
      throw new Error("not logged in");
    }
    if (!answer.ok) throw new Error(await reasonOf(answer));
    return answer.json();
  }

  // The server's reason in a JSON answer, or its status.
  async function reasonOf(answer) {
    try {
      const body = await answer.json();
      if (body && body.error) return body.error;
    } catch (e) {
      // not JSON: the status says it
    }
    return "the program answered " + answer.status;
  }

  function toLogin() {
    location.replace(LOGIN_PAGE);
  }

  document.addEventListener("DOMContentLoaded", showPlainHttpWarning);
  return { post, getJson, reasonOf, toLogin };
})();
