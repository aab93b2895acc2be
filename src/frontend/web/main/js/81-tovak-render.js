// Drawing of the assistant screen: the task pane, the selected task's card and the feed.
// Everything the service, the crawled pages or the site's files gave is put in as text.
const TOVAK_STATUS_LOOKS = {
  draft: ['Черновик', 'grey'], planned: ['План готов', 'purple'], in_progress: ['Применяется', 'purple'],
  fixed: ['Исправлено', 'green'], needs_review: ['Нужна проверка', 'grey'],
};
const TOVAK_TITLE_CHARS = 78;

function tovakBadge(text, look) { return textElement('span', 'tovak-badge tovak-badge-' + look, text); }

function tovakStatusLabel(status) {
  const s = tovakText(status);
  if (TOVAK_STATUS_LOOKS[s]) return TOVAK_STATUS_LOOKS[s][0];
  return s || 'Черновик';
}

function tovakStatusBadge(status) {
  const look = TOVAK_STATUS_LOOKS[tovakText(status)];
  return tovakBadge(tovakStatusLabel(status), look ? look[1] : 'grey');
}

function tovakShortTitle(title) {
  const chars = Array.from(tovakText(title));
  return chars.length > TOVAK_TITLE_CHARS ? chars.slice(0, TOVAK_TITLE_CHARS - 1).join('') + '…' : chars.join('');
}

function tovakTaskURL(t) { return tovakText(t.url) || tovakText(t.base_url) || '—'; }

function tovakAIProviderLabel(task) {
  const ev = tovakRecord(task && task.evidence) || {};
  const provider = tovakText(ev.tovak_provider);
  const model = tovakText(ev.tovak_model);
  if (provider || model) return [provider, model].filter(Boolean).join(' · ');
  return tovakText(ev.tovak_mode) || 'local';
}

function tovakSelectedTask() { return TOVAK.tasks.find((t) => t && t.id === tovakSelectedId) || null; }

function tovakCurrentAILabel() {
  let task = tovakSelectedTask();
  if (!task) {
    task = TOVAK.tasks.find((t) => {
      const ev = tovakRecord(t && t.evidence) || {};
      return tovakText(ev.tovak_provider) || tovakText(ev.tovak_model);
    }) || null;
  }
  const label = task ? tovakAIProviderLabel(task) : '';
  return !label || label === 'local' ? 'Gemini/Groq/Mistral auto-fallback' : label;
}

function tovakSelectTask(id) {
  tovakSelectedId = tovakText(id);
  renderTovak();
}

function renderTovak() {
  if (!TOVAK.loaded) {
    setText('tovakTasks', 'Загружаю задачи ZelvoFix...');
    setText('tovakFeed', 'Загружаю чат...');
    if (!tovakLoading) tovakFetch(renderTovak);
    return;
  }
  tovakEnsureFileTools();
  const audit = TOVAK.has_current_audit;
  const context = TOVAK.context_base_url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/\/+$/, '');
  setText('tovakContextLabel', audit ? (context || 'Текущий аудит') : 'Сначала открой или запусти аудит');
  setText('tovakTaskCount', TOVAK.tasks.length);
  $('tovakSeedBtn').disabled = !audit;
  $('tovakClearBtn').disabled = !audit;
  const emptyText = audit
    ? 'Для этого сайта задач пока нет. Передай проблему из таблицы или собери топ проблем.'
    : 'ZelvoFix не показывает данные прошлого сайта. Сначала открой или запусти нужный аудит.';
  tovakRenderTaskList(emptyText);
  tovakRenderFeed(emptyText);
  const selected = tovakSelectedTask();
  const input = $('tovakInput');
  input.disabled = !selected;
  $('tovakSendBtn').disabled = !selected;
  $('tovakSendWithFile').disabled = !selected;
  input.placeholder = selected ? 'Сообщение ZelvoFix или заметка по задаче...' : 'Сначала выбери или создай задачу';
  setText('tovakCurrentAI', 'Сейчас: ' + tovakCurrentAILabel() + '.');
  tovakRenderAccess();
}

function tovakRenderTaskList(emptyText) {
  const list = $('tovakTasks');
  if (!TOVAK.tasks.length) {
    list.replaceChildren(textElement('div', 'tovak-empty', emptyText));
    return;
  }
  list.replaceChildren(...TOVAK.tasks.map((t) => {
    const item = textElement('div', 'tovak-task' + (t.id === tovakSelectedId ? ' selected' : ''));
    item.dataset.taskId = tovakText(t.id);
    item.append(textElement('div', 'tovak-task-title', tovakShortTitle(t.title)), textElement('div', 'tovak-task-url', tovakTaskURL(t)));
    const badges = textElement('div', 'tovak-badges');
    badges.append(tovakBadge(tovakText(t.source_tab) || 'audit', 'grey'), tovakStatusBadge(t.status),
      tovakBadge(tovakAIProviderLabel(t), 'green'));
    const copy = textElement('button', 'btn tovak-small', 'Копировать prompt');
    copy.type = 'button';
    copy.dataset.tovakPrompt = tovakText(t.id);
    item.append(badges, copy);
    return item;
  }));
}

function tovakIsStatusMessage(text) {
  return tovakText(text).trim().toLowerCase().startsWith('статус задачи изменён:');
}

function tovakRenderFeed(emptyText) {
  const feed = $('tovakFeed');
  const task = tovakSelectedTask();
  const nodes = [task ? tovakActiveTaskHTML(task) : textElement('div', 'tovak-empty', emptyText)];
  for (const m of TOVAK.messages) {
    if (!m || tovakIsStatusMessage(m.text)) continue;
    if (task && m.task_id && m.task_id !== task.id) continue;
    const user = m.role === 'user';
    const msg = textElement('div', 'tovak-msg ' + (user ? 'tovak-msg-user' : 'tovak-msg-agent'));
    const when = Array.from(tovakText(m.created_at)).slice(0, 16).join('').replace('T', ' ');
    msg.append(textElement('div', 'tovak-msg-head', (user ? 'Вы' : 'ZelvoFix') + ' · ' + when),
      textElement('div', 'tovak-msg-text', tovakText(m.text)));
    nodes.push(msg);
  }
  feed.replaceChildren(...nodes);
  feed.scrollTop = feed.scrollHeight;
}

// The selected task's card, built as nodes.
function tovakActiveTaskHTML(task) {
  const card = textElement('div', 'tovak-task-card');
  const head = textElement('div', 'tovak-card-head');
  const titles = textElement('div', 'tovak-card-titles');
  titles.append(textElement('div', 'tovak-card-title', tovakText(task.title) || 'Задача из аудита'),
    textElement('div', 'tovak-task-url', tovakTaskURL(task)));
  head.append(titles, tovakStatusBadge(task.status));
  const facts = textElement('div', 'tovak-facts');
  const fact = (name, value) => {
    const f = textElement('div', 'tovak-fact');
    f.append(textElement('span', 'tovak-muted', name), textElement('span', '', value));
    facts.append(f);
  };
  const affected = tovakList(task.affected_urls);
  fact('Важность', tovakText(task.severity) || 'normal');
  fact('Источник', tovakText(task.source_tab) || 'audit');
  if (tovakText(task.code)) fact('Код', task.code);
  if (affected.length) fact('Затронуто URL', affected.length);
  card.append(head, facts);
  const block = (title, body) => {
    const b = textElement('div', 'tovak-block');
    b.append(textElement('div', 'tovak-block-title', title), body);
    card.append(b);
  };
  const numbered = (items) => {
    const ol = textElement('ol', 'tovak-steps');
    items.slice(0, 8).forEach((i) => ol.append(textElement('li', '', tovakText(i))));
    return ol;
  };
  if (tovakText(task.description)) block('Проблема', textElement('div', 'tovak-pre', task.description));
  if (tovakText(task.how_to_fix)) block('Что исправить', textElement('div', 'tovak-pre', task.how_to_fix));
  if (affected.length) block('Примеры URL', textElement('div', 'tovak-pre', affected.slice(0, 5).map(tovakText).join('\n')));
  if (tovakList(task.plan).length) block('План', numbered(tovakList(task.plan)));
  if (tovakList(task.verification).length) block('Проверка', numbered(tovakList(task.verification)));
  return card;
}
