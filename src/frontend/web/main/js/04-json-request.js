// One request to the local API whose answer is a JSON object. An HTTP error status fails with
// "HTTP " and the status, never the body; so does an answer that is no JSON object.
async function fetchJSONObject(path, init) {
  const res = await fetch(path, init);
  if (!res.ok) throw new Error('HTTP ' + res.status);
  const answer = safeJSON(await res.text(), null);
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) throw new Error('HTTP ' + res.status + ': ответ не JSON');
  return answer;
}

// POST with a JSON body when a body is given, else GET.
function requestJSONObject(path, body) {
  return body === undefined ? fetchJSONObject(path, {}) : postJSONObject(path, body);
}

// POST, with a JSON body only when one is given.
function postJSONObject(path, body) {
  const init = { method: 'POST' };
  if (body !== undefined) {
    init.headers = { 'Content-Type': 'application/json' };
    init.body = JSON.stringify(body);
  }
  return fetchJSONObject(path, init);
}

// A text field of an answer: text and numbers as text, anything else empty.
function answerText(v) {
  if (typeof v === 'string') return v;
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  return '';
}

function errorText(err) { return (err && typeof err.message === 'string' && err.message) || ''; }
