"use strict";

(() => {
  const form = document.getElementById("login-form");
  const error = document.getElementById("login-error");
  const button = document.getElementById("login");

  function say(text) {
    error.textContent = text;
    error.hidden = !text;
  }

  async function logIn(event) {
    event.preventDefault();
    say("");
    button.disabled = true;
    try {
      const answer = await Ombrel.post("api/login", {
        user: form.user.value,
        password: form.password.value,
      });
      if (answer.ok) {
        location.replace("./");
        return;
      }
      form.password.value = "";
      if (answer.status === 429) {
        const wait = answer.headers.get("Retry-After");
        say("Too many failed logins: try again in " + (wait || "a few") + " seconds.");
      } else if (answer.status === 401) {
        say("Wrong user name or password.");
      } else {
        say(await Ombrel.reasonOf(answer));
      }
    } catch (e) {
      say("The program cannot be reached.");
    } finally {
      button.disabled = false;
    }
  }

  form.addEventListener("submit", logIn);
})();
