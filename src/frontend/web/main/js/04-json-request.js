// One request to the local API whose answer is a JSON object: POST with a JSON body when a body
// is given, else GET. An HTTP error status fails with "HTTP " and the status, never the body.
async function requestJSONObject(path, body) {
  const init = body === undefined ? {} : {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  };
  const res = await fetch(path, init);
  if (!res.ok) throw new Error('HTTP ' + res.status);
  const answer = safeJSON(await res.text(), null);
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) throw new Error('HTTP ' + res.status + ': ответ не JSON');
  return answer;
}

// A text field of an answer: text and numbers as text, anything else empty.
function answerText(v) {
  if (typeof v === 'string') return v;
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  return '';
}

function errorText(err) { return (err && typeof err.message === 'string' && err.message) || ''; }
