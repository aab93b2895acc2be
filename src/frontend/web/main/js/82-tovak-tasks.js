// The assistant's tasks and conversation: seeding, taking a table row over, sending, clearing,
// the prompt copy and the guide.
const TOVAK_ID_CHARS = '0123456789abcdefghijklmnopqrstuvwxyz';
const TOVAK_PROMPT_RULE = 'Правило: staging/diff сначала, production только после подтверждения.';

function tovakAddTask(task, callback) { return tovakPost('create', { task }, callback); }

function tovakAddMessage(body, callback) { return tovakPost('message', body, callback); }

function tovakCreateFromCurrentAudit() {
  return tovakPost('seed', {}, (answer) => {
    const created = Number(answer.created) || 0;
    if (!created) {
      showInfoModal('ZelvoFix', 'В текущем аудите нет явных проблем для передачи.');
      // The answer of a seed that found nothing carries only the two empty lists: load the
      // whole state again so profiles and the audit context stay shown.
      tovakFetch(renderTovak);
      return;
    }
    setStatus('ok', 'ZelvoFix: создано задач ' + created);
    showAppScreen('screen-tovak', 'navTovak');
  });
}

function tovakRandomSuffix(n) {
  const bytes = new Uint8Array(n);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => TOVAK_ID_CHARS[b % TOVAK_ID_CHARS.length]).join('');
}

function tovakRowText(row, keys) {
  for (const k of keys) {
    const v = row[k];
    if (v === null || v === undefined) continue;
    const s = String(v).trim();
    if (s) return String(v);
  }
  return '';
}

function tovakRowNumber(row, keys) {
  for (const k of keys) {
    const n = Number(row[k]);
    if (Number.isFinite(n) && n !== 0) return n;
  }
  return 0;
}

function tovakTaskFromRow(row, tab) {
  const r = tovakRecord(row) || {};
  const base = tovakAuditBaseURL();
  const status = tovakRowNumber(r, ['status', 'target_status', 'final_status', 'canonical_status']);
  const ownStatus = tovakRowNumber(r, ['status']);
  let severity = tovakRowText(r, ['severity']);
  if (!severity) severity = ownStatus >= 500 ? 'high' : ownStatus >= 400 ? 'medium' : 'normal';
  const urls = Array.isArray(r.urls) && r.urls.length ? r.urls : tovakList(r.affected_urls);
  return {
    id: 'ft_' + Date.now() + '_' + tovakRandomSuffix(5),
    created_at: new Date().toISOString(),
    status: 'draft',
    source_tab: tovakText(tab),
    base_url: base,
    url: tovakRowText(r, ['url', 'target', 'final_url', 'canonical_url', 'hreflang_url', 'source']) || base,
    title: tovakRowText(r, ['title', 'code', 'issue_code', 'issue', 'description', 'url', 'target']) || 'Задача из аудита',
    severity,
    code: tovakRowText(r, ['code', 'issue_code', 'issue']),
    description: tovakRowText(r, ['description', 'detail', 'error_text']),
    how_to_fix: tovakRowText(r, ['how_to_fix']),
    affected_urls: urls.slice(0, 80).map(tovakText),
    evidence: {
      status,
      redirect_to: tovakRowText(r, ['redirect_to', 'final_url']),
      canonical: tovakRowText(r, ['canonical', 'canonical_url']),
      hreflang: tovakRowText(r, ['hreflang', 'hreflang_url']),
      title: tovakRowText(r, ['title']),
      description: tovakRowText(r, ['description']),
      source: tovakRowText(r, ['source']),
      target: tovakRowText(r, ['target']),
    },
  };
}

// The detail pane's "Передать ZelvoFix": the selected table row becomes a task.
function tovakSendSelectedRow() {
  const row = typeof selectedTblRow !== 'undefined' ? selectedTblRow : null;
  if (!tovakRecord(row)) {
    showInfoModal('ZelvoFix', 'Выбери строку в таблице или проблему, затем нажми «Передать ZelvoFix».');
    return;
  }
  const tab = typeof tblTab !== 'undefined' ? tblTab : '';
  tovakAddTask(tovakTaskFromRow(row, tab), (answer) => {
    const task = tovakRecord(answer.task);
    if (task && task.id) tovakSelectedId = String(task.id);
    setStatus('ok', 'Задача передана ZelvoFix');
    showAppScreen('screen-tovak', 'navTovak');
  });
  showTovak();
}

function tovakSendMessage(withFile) {
  const input = $('tovakInput');
  const text = input.value.trim();
  if (!text) return;
  if (withFile && !tovakCanSendWithFile()) {
    showInfoModal('ZelvoFix файл', 'Сначала прочитай конкретный файл, потом отправляй сообщение с файлом.');
    return;
  }
  input.value = '';
  tovakAddMessage({ role: 'user', task_id: tovakSelectedId || '', text, include_selected_file: withFile === true });
}

function tovakClearInbox() {
  const site = TOVAK.context_base_url || 'текущего сайта';
  showInfoModal('Очистить текущий сайт',
    'Удалить задачи и сообщения ZelvoFix только для ' + site + '? Данные других сайтов останутся на месте.',
    'Очистить', () => {
      tovakPost('clear', {}, () => { tovakSelectedId = ''; });
    }, true);
}

function tovakPromptForTask(id) {
  const t = TOVAK.tasks.find((x) => x && x.id === id) || {};
  const or = (v) => tovakText(v) || '—';
  const lines = ['FixTask для ZelvoFix', 'Сайт: ' + or(t.base_url), 'URL: ' + or(t.url), 'Проблема: ' + or(t.title),
    'Код: ' + or(t.code), 'Статус: ' + (tovakText(t.status) || 'draft'), 'Важность: ' + or(t.severity),
    'Описание: ' + or(t.description), 'Что исправить: ' + or(t.how_to_fix),
    'Затронутые URL: ' + (tovakList(t.affected_urls).slice(0, 12).map(tovakText).join(', ') || '—')];
  const access = tovakActiveAccess();
  if (access) {
    lines.push('Локальный доступ: ' + (tovakText(access.kind) || 'wordpress') + ' · ' +
      (tovakText(access.site_url) || tovakText(access.name) || 'настроен') + ' · ' + (tovakText(access.status) || 'не проверен'));
  }
  const file = tovakSelectedFile();
  if (file) lines.push('Выбранный файл: ' + tovakText(file.path) + (tovakText(file.summary) ? ' · ' + file.summary : ''));
  const numbered = (title, items) => {
    if (!items.length) return;
    lines.push(title);
    items.forEach((item, i) => lines.push((i + 1) + '. ' + tovakText(item)));
  };
  numbered('План:', tovakList(t.plan));
  numbered('Проверка:', tovakList(t.verification));
  lines.push(TOVAK_PROMPT_RULE);
  return lines.join('\n');
}

async function tovakCopyPrompt(id) {
  const text = tovakPromptForTask(id);
  try {
    if (!navigator.clipboard || !navigator.clipboard.writeText) throw new Error('no clipboard');
    await navigator.clipboard.writeText(text);
    setStatus('ok', 'Prompt для ZelvoFix скопирован');
  } catch (e) {
    showInfoModal('Tovak prompt', text);
  }
}

function showTovakGuide() {
  showInfoModalHTML('Как пользоваться ZelvoFix?',
    '<p><b>Безопасный порядок работы</b></p><ol>' +
    '<li>Открой завершённый аудит и передай одну проблему из таблицы или собери топ проблем.</li>' +
    '<li>Настрой доступ к сайту и сначала проверь вход.</li>' +
    '<li>Просканируй дерево файлов, выбери один файл и открой его preview.</li>' +
    '<li>Попроси diff, изучи изменения и одобри их отдельно.</li>' +
    '<li>Применяй только после подтверждения: ZelvoFix сделает backup и smoke-check.</li></ol>' +
    '<p><b>Файл не отправляется автоматически.</b> Preview остаётся на этом компьютере, пока ты не нажмёшь «Отправить + файл» или «Попросить diff».</p>' +
    '<p class="tovak-warn"><b>AI может ошибаться.</b> Проверяй diff, риски и способ отката; ты сам решаешь, какие доступы подключать и какие изменения применять.</p>',
    'Понятно');
}
