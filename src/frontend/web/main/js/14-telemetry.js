// Anonymous usage events: an event name, a count and, where given, a success flag; never an
// address, page content, file name, login or password.
function telemetryEnabled() { return getUiPrefs().telemetry !== false; }

function trackEvent(event, count, success) {
  if (!telemetryEnabled()) return;
  const n = leadingInt(count);
  const body = { event: event === undefined || event === null ? '' : String(event), count: Number.isFinite(n) ? n : 0 };
  if (typeof success === 'boolean') body.success = success;
  try {
    fetch('/api/telemetry/event', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    }).catch(() => {});
  } catch (e) { /* ignored */ }
}
