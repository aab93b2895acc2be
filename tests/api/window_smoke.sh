#!/usr/bin/env bash
# Window smoke test: the program starts under Xvfb, its page reaches the route table through the
# app scheme (a GET, a POST with a body, the event stream, a body over the bound), navigation off
# the app scheme is refused, the real page starts (3-D module, font, start-up to its end), a
# second launch ends at once with 0, File › Exit ends the program with 0, local storage survives
# a restart, and without a display the program reports why and ends with 1.
#
# Everything the run touches is its own: lock and configuration folders under a fresh temporary
# folder, a display of its own, and the first instance stays open (its page closes the window
# only well after the result) until the second launch has been checked, however slowly a
# loaded machine starts the second program.
set -uo pipefail
bin=${1:?usage: window_smoke.sh path/to/zerurivu}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work
export HOME=$work
export XDG_CONFIG_HOME=$work/config
export TMPDIR=$work
unset XDG_DATA_HOME XDG_CACHE_HOME
out=$work/first.out

fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$out"; exit 1; }

read -r -d '' script <<'JS'
const out = {};
const p = await fetch('/api/progress');
out.progressStatus = p.status;
out.progressType = p.headers.get('Content-Type');
out.progress = await p.text();
const post = await fetch('/api/logs', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                       body: '{"probe":"тело запроса"}'});
out.postStatus = post.status;
out.post = await post.text();
const sse = await fetch('/sse');
out.sseType = sse.headers.get('Content-Type');
const reader = sse.body.getReader();
const first = await reader.read();
out.sseFirst = new TextDecoder().decode(first.value);
// Other requests are answered while the stream stays open.
const during = await fetch('/api/progress');
out.progressDuringStream = during.status;
await reader.cancel();
const big = await fetch('/api/logs', {method: 'POST', body: 'x'.repeat((32 << 20) + 1)});
out.bigStatus = big.status;
out.big = await big.text();
location.href = 'http://127.0.0.1:8/outside';
await new Promise(r => setTimeout(r, 500));
out.location = location.href;
out.title = document.title;
for (let i = 0; i < 100 && !window.THREE; i++) await new Promise(r => setTimeout(r, 50));
out.three = window.THREE ? window.THREE.REVISION : 'missing';
const font = await fetch('/assets/fonts/SpaceGrotesk-VariableFont_wght.ttf');
out.fontStatus = font.status;
// A script error would stop the start-up before its last steps: the forced agreement is open.
out.startupDone = !document.getElementById('eulaModal').hidden;
out.pageShell = typeof showAppScreen;
localStorage.setItem('kestrum_smoke', 'kept');
setTimeout(() => document.querySelector('#menu-file [data-action="exit"]').click(), 20000);
return JSON.stringify(out);
JS
read -r -d '' restart_script <<'JS'
const out = {stored: localStorage.getItem('kestrum_smoke')};
setTimeout(() => document.querySelector('#menu-file [data-action="exit"]').click(), 500);
return JSON.stringify(out);
JS

# A display number of our own choosing makes two parallel runs unlikely to pick the same one.
ZERURIVU_TEST_SCRIPT=$script xvfb-run -a -n $((200 + RANDOM % 700)) -s "-screen 0 1600x1000x24" "$bin" >"$out" 2>"$work/first.err" &
first=$!

for _ in $(seq 1 300); do
  grep -q '^script-result:' "$out" && break
  kill -0 "$first" 2>/dev/null || break
  sleep 0.1
done
grep -q '^script-result:' "$out" || fail "the page script gave no result"

# A second launch while the first runs ends at once with status 0.
kill -0 "$first" 2>/dev/null || fail "the first instance ended before the second launch"
timeout 10 "$bin" >"$work/second.out" 2>&1
rc=$?
[[ $rc -eq 0 ]] || fail "second launch exited with $rc: $(cat "$work/second.out")"
kill -0 "$first" 2>/dev/null || fail "the first instance ended during the second launch"

wait "$first"
rc=$?
[[ $rc -eq 0 ]] || fail "closing the window ended the program with $rc"

result=$(sed -n 's/^script-result: //p' "$out")
expect() {
  python3 - "$result" "$1" "$2" <<'PY' || fail "$1 differs"
import json, sys
got = json.loads(sys.argv[1])[sys.argv[2]]
want = sys.argv[3]
if str(got) != want:
    print("%s: got %r, want %r" % (sys.argv[2], got, want))
    sys.exit(1)
PY
}
expect progressStatus 200
expect progressType application/json
expect progress '{"crawlID":"","crawling":false,"done":false,"doneData":null,"errors":0,"ext":0,"msg":"","total":0}
'
expect postStatus 200
expect post '{"logs":[]}
'
expect bigStatus 413
expect big 'request body too large
'
expect progressDuringStream 200
expect sseType text/event-stream
expect sseFirst 'event: init
data: {"crawling":false,"descDupes":0,"errors":0,"external":0,"internal":0,"titleDupes":0}

'
expect location zerurivu://app/
expect title 'ZerurIVU 5.1.2'

expect three 160
expect fontStatus 200
expect startupDone True
expect pageShell function

# The page's local storage outlives the program; File › Exit ends it with 0.
ZERURIVU_TEST_SCRIPT=$restart_script xvfb-run -a -n $((200 + RANDOM % 700)) -s "-screen 0 1600x1000x24" "$bin" >"$work/restart.out" 2>"$work/restart.err" &
again=$!
for _ in $(seq 1 300); do
  grep -q '^script-result:' "$work/restart.out" && break
  kill -0 "$again" 2>/dev/null || break
  sleep 0.1
done
wait "$again"
rc=$?
[[ $rc -eq 0 ]] || fail "File › Exit ended the restarted program with $rc"
grep -qF 'script-result: {"stored":"kept"}' "$work/restart.out" || fail "local storage did not survive a restart"

grep -qE '^request: GET /api/progress origin=(zerurivu://app)? body=$' "$out" ||
  fail "the page's progress request did not reach the handler"
grep -qE '^request: POST /api/logs origin=(zerurivu://app)? body=\{"probe":"тело запроса"\}$' "$out" ||
  fail "the POST body did not reach the handler"
grep -qF 'request-end: GET /sse' "$out" || fail "the event stream did not end after its client left"
grep -qF 'open-external: http://127.0.0.1:8/outside' "$out" ||
  fail "the outside address was not handed to the system opener"
# Without a display the window cannot run: the reason on standard error and status 1.
env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$bin" >"$work/nodisplay.out" 2>"$work/nodisplay.err"
rc=$?
[[ $rc -eq 1 ]] || fail "without a display the program exited with $rc"
grep -q 'cannot open the display' "$work/nodisplay.err" || fail "no reason on standard error"

echo "window smoke test passed"
