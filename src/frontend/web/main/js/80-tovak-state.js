// The assistant screen's copy of the assistant state and its requests. The page keeps no
// assistant data of its own: every successful answer of a /api/tovak/ route replaces the copy
// whole. Typed site secrets never enter this copy, a usage event or the console.
function tovakEmptyState(file) {
  return {
    tasks: [], messages: [], access_profiles: [], active_access_id: '',
    selected_file: null, proposed_diff: null, last_apply: null,
    rolled_back: false, rollback_message: '',
    context_base_url: '', has_current_audit: false, file: file || '', loaded: false,
  };
}

let TOVAK = tovakEmptyState('');
let tovakSelectedId = '';
let tovakSelectedAccessId = '';
let tovakDraftFilePath = '';
let tovakLoading = false;
// Counts applied answers, so the access form is filled again only when the state or the shown
// profile changed, never over what the user is typing on a mere redraw.
let tovakStateGeneration = 0;
// Counts the action answers applied. Every action answers the whole state after it, so a state
// load that was under way while one was applied may hold an older state and is not applied.
let tovakActionAnswers = 0;

const TOVAK_ACTION_EVENTS = {
  create: 'zelvofix_task_create', seed: 'zelvofix_seed', message: 'zelvofix_message',
  'access/save': 'zelvofix_access_save', 'access/test': 'zelvofix_access_test',
  'access/scan': 'zelvofix_access_scan', 'access/read': 'zelvofix_file_read',
  'access/delete': 'zelvofix_access_delete', 'diff/approve': 'zelvofix_diff_approve',
  'diff/clear': 'zelvofix_diff_clear', apply: 'zelvofix_apply',
};

function tovakText(v) { return v === null || v === undefined ? '' : String(v); }
function tovakList(v) { return Array.isArray(v) ? v : []; }
function tovakRecord(v) { return v && typeof v === 'object' && !Array.isArray(v) ? v : null; }

function tovakAuditBaseURL() { return tovakText(D && D.si && D.si.base_url); }

// The site an address belongs to, as the back end scopes access profiles: the host in lower
// case without a leading "www.", with the port when one is named; empty when none can be told.
function tovakSiteKey(address) {
  let text = tovakText(address).trim();
  if (!text) return '';
  if (!text.includes('://')) text = 'https://' + text;
  try {
    const u = new URL(text);
    if (!u.hostname) return text.replace(/\/+$/, '').toLowerCase();
    return u.hostname.toLowerCase().replace(/^www\./, '') + (u.port ? ':' + u.port : '');
  } catch (e) {
    return text.replace(/\/+$/, '').toLowerCase();
  }
}

function showTovak() {
  setStatus('ok', 'ZelvoFix');
  trackEvent('screen_zelvofix', 0);
  tovakResetView();
  showAppScreen('screen-tovak', 'navTovak');
  renderTovak();
}

function tovakResetView() {
  TOVAK = tovakEmptyState(TOVAK.file);
  tovakSelectedId = '';
  tovakSelectedAccessId = '';
  tovakDraftFilePath = '';
  tovakStateGeneration++;
  const select = $('tovakAccessSelect');
  select.replaceChildren(new Option('Новый доступ', ''));
  tovakAccessFill(null);
  tovakEnsureFileTools();
  $('tovakFileSelect').replaceChildren(new Option('Выбери файл из скана', ''));
  $('tovakFilePath').value = '';
  setText('tovakFilePreview', '');
  setText('tovakFileMeta', 'Загружаю данные текущего сайта...');
  $('tovakDiffState').replaceChildren(document.createTextNode('Пока нет сохранённого diff.'));
}

// An answer that is not an HTTP success or not JSON fails with "HTTP <status>" (or the
// transport's own text); the back end's error text is never shown.
function tovakRequest(method, action, body) {
  const path = '/api/tovak/' + action;
  return method === 'POST' ? postJSONObject(path, body === undefined ? {} : body) : requestJSONObject(path);
}

function tovakFetch(callback) {
  tovakLoading = true;
  const actionsBefore = tovakActionAnswers;
  const overtaken = () => tovakActionAnswers !== actionsBefore;
  return tovakRequest('GET', 'state')
    .then((answer) => { if (!overtaken()) tovakApplyState(answer); })
    .catch((e) => {
      if (overtaken()) return;
      tovakApplyState({});
      setStatus('warn', 'ZelvoFix: ' + (e && e.message ? e.message : 'не удалось загрузить задачи'));
    })
    .finally(() => {
      tovakLoading = false;
      if (typeof callback === 'function') callback();
    });
}

function tovakApplyState(answer) {
  const a = tovakRecord(answer) || {};
  const lastApply = tovakRecord(a.last_apply);
  TOVAK = {
    tasks: tovakList(a.tasks),
    messages: tovakList(a.messages),
    access_profiles: tovakList(a.access_profiles),
    active_access_id: tovakText(a.active_access_id),
    selected_file: tovakRecord(a.selected_file),
    proposed_diff: tovakRecord(a.proposed_diff),
    last_apply: lastApply,
    rolled_back: !!(lastApply && lastApply.rolled_back === true),
    rollback_message: lastApply ? tovakText(lastApply.rollback_message) : '',
    context_base_url: tovakText(a.context_base_url),
    has_current_audit: a.has_current_audit === true,
    file: typeof a.file === 'string' ? a.file : TOVAK.file,
    loaded: true,
  };
  tovakStateGeneration++;
  if (!TOVAK.tasks.some((t) => t && t.id === tovakSelectedId)) {
    tovakSelectedId = TOVAK.tasks.length && TOVAK.tasks[0] ? tovakText(TOVAK.tasks[0].id) : '';
  }
  // The profile the user chose (or just saved) stays chosen while it is in the list, also when
  // it belongs to another site than the current audit; otherwise the site's active one.
  if (!TOVAK.access_profiles.some((p) => p && p.id === tovakSelectedAccessId)) {
    tovakSelectedAccessId = TOVAK.active_access_id;
  }
  const file = tovakSelectedFile();
  tovakDraftFilePath = file ? tovakText(file.path) : '';
}

function tovakEventFor(action, body) {
  if (action === 'message' && body && body.include_selected_file === true) return 'zelvofix_file_message';
  return TOVAK_ACTION_EVENTS[action] || 'zelvofix_action';
}

// POSTs one action; on success the answer becomes the state and the callback gets it, on
// failure the shown state stays as it was and `failed` (when given) may explain the failure
// itself by returning true. Resolves to the answer, or null after a failure.
function tovakPost(action, body, callback, failed) {
  const event = tovakEventFor(action, body);
  return tovakRequest('POST', action, body).then((answer) => {
    trackEvent(event, 0, true);
    tovakActionAnswers++;
    tovakApplyState(answer);
    if (typeof callback === 'function') callback(answer);
    renderTovak();
    return answer;
  }, (e) => {
    trackEvent(event, 0, false);
    if (typeof failed === 'function' && failed(e) === true) return null;
    showDownloadToast('ZelvoFix ошибка', e && e.message ? e.message : 'Команда не выполнена');
    setStatus('warn', 'ZelvoFix ошибка');
    return null;
  });
}
