// The local API, with the access token in a header of every request (never
// in a cookie, which another site open in the browser could ride on).
"use strict";

(function () {
  const token = document.querySelector('meta[name="zem-token"]').content;

  async function call(method, path, body) {
    const init = { method, headers: { "X-Zem-Token": token }, cache: "no-store" };
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    let response;
    try {
      response = await fetch(path, init);
    } catch (e) {
      return { status: 0, data: { error: "the editor's server does not answer (was zem edit stopped?)" } };
    }
    let data = null;
    const text = await response.text();
    try {
      data = text ? JSON.parse(text) : {};
    } catch (e) {
      data = { error: text || response.statusText };
    }
    if (response.status === 403 && !data.error) data = { error: "refused (403): the page's access token is not accepted" };
    return { status: response.status, data };
  }

  Zem.api = {
    get: (path) => call("GET", path),
    post: (path, body) => call("POST", path, body),
  };
})();
