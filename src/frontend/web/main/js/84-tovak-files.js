// The assistant's file tools: one file of the active profile's tree read into a read-only
// preview, and the request for a change to it. The preview is shown as text and goes to the
// service only with "Отправить + файл" or "Попросить diff".
const TOVAK_MAX_FILE_OPTIONS = 400;
const TOVAK_DIFF_REQUEST = 'Проанализируй выбранный файл и предложи минимальный unified diff для этой задачи. ' +
  'Ничего не применять, только diff, риски, что проверить и какие файлы затронем. ' +
  'Обязательно верни и полный итоговый content файла после правки.';

const TOVAK_FILE_TOOLS_MARKUP =
  '<div class="tovak-label">Файл</div>' +
  '<div class="tovak-note"><b>Preview:</b> файл только читается и показывается здесь. AI увидит его лишь после явного нажатия «Отправить + файл» или «Попросить diff».</div>' +
  '<label class="field">Файл из скана<select id="tovakFileSelect"><option value="">Выбери файл из скана</option></select></label>' +
  '<label class="field">Путь вручную<input id="tovakFilePath" type="text" autocomplete="off" spellcheck="false" placeholder="wp-content/themes/site/header.php"></label>' +
  '<div class="tovak-buttons">' +
  '<button type="button" class="btn" id="tovakFileRead" data-tovak="file-read">Прочитать файл</button>' +
  '<button type="button" class="btn btn-primary" id="tovakFileDiff" data-tovak="file-diff">Попросить diff</button></div>' +
  '<div class="tovak-file-meta" id="tovakFileMeta"></div>' +
  '<pre class="tovak-preview" id="tovakFilePreview"></pre>' +
  '<div class="tovak-label">Diff и применение</div>' +
  '<div class="tovak-note tovak-warn"><b>Diff:</b> список предлагаемых изменений. «Применить» становится доступно только после одобрения; перед записью всегда создаётся backup.</div>' +
  '<div class="tovak-diff-state" id="tovakDiffState"></div>' +
  '<div class="tovak-buttons">' +
  '<button type="button" class="btn" id="tovakDiffShow" data-tovak="diff-show">Показать diff</button>' +
  '<button type="button" class="btn" id="tovakDiffApprove" data-tovak="diff-approve">Одобрить</button>' +
  '<button type="button" class="btn btn-primary" id="tovakDiffApply" data-tovak="diff-apply">Применить</button>' +
  '<button type="button" class="btn btn-danger" id="tovakDiffClear" data-tovak="diff-clear">Сбросить</button></div>';

// Built once, at the first drawing of the screen; adds "Отправить + файл" beside "Отправить".
function tovakEnsureFileTools() {
  if ($('tovakFileSelect')) return;
  $('tovakFileToolsMount').innerHTML = TOVAK_FILE_TOOLS_MARKUP;
  const withFile = textElement('button', 'btn', 'Отправить + файл');
  withFile.type = 'button';
  withFile.id = 'tovakSendWithFile';
  withFile.dataset.tovak = 'send-file';
  $('tovakSendBtn').after(withFile);
  $('tovakFileSelect').addEventListener('change', (e) => tovakPickFile(e.target.value));
}

function tovakSelectedFile() {
  const active = tovakActiveAccess();
  const f = TOVAK.selected_file;
  return active && f && f.profile_id === active.id ? f : null;
}

function tovakCanSendWithFile() { return !!tovakSelectedFile(); }

function tovakPickFile(path) {
  tovakDraftFilePath = tovakText(path);
  $('tovakFilePath').value = tovakDraftFilePath;
}

function tovakFileMetaText(f) {
  const size = Number(f.size);
  const parts = [tovakText(f.path) || 'файл', f.binary === true ? 'binary' : 'text'];
  if (Number.isFinite(size) && size > 0) parts.push(size + ' B');
  if (f.truncated === true) parts.push('preview truncated');
  return (tovakText(f.summary) || 'Файл прочитан') + ' · ' + parts.join(' · ');
}

function tovakRenderFileTools() {
  tovakEnsureFileTools();
  const active = tovakActiveAccess();
  const file = tovakSelectedFile();
  const options = [new Option('Выбери файл из скана', '')];
  if (active) {
    for (const e of tovakList(active.tree)) {
      if (options.length > TOVAK_MAX_FILE_OPTIONS) break;
      if (!e || e.type === 'dir' || !tovakText(e.path)) continue;
      const size = Number(e.size);
      options.push(new Option(e.path + (Number.isFinite(size) && size > 0 ? ' · ' + size + ' B' : ''), e.path));
    }
  }
  const select = $('tovakFileSelect');
  select.replaceChildren(...options);
  const shown = file ? tovakText(file.path) : tovakDraftFilePath;
  select.value = options.some((o) => o.value === shown) ? shown : '';
  const pathField = $('tovakFilePath');
  if (document.activeElement !== pathField) pathField.value = shown;
  const preview = $('tovakFilePreview');
  if (!active) {
    setText('tovakFileMeta', 'Сначала сохрани и выбери FTP/SFTP/SSH доступ.');
    preview.textContent = '';
  } else if (active.kind === 'wordpress') {
    setText('tovakFileMeta', 'Чтение файлов сейчас работает для FTP и SFTP/SSH.');
    preview.textContent = '';
  } else if (file) {
    setText('tovakFileMeta', tovakFileMetaText(file));
    preview.textContent = file.binary === true
      ? 'Binary preview скрыт. Нажми «Попросить diff» только для текстовых файлов.'
      : tovakText(file.content);
  } else {
    setText('tovakFileMeta', 'ZelvoFix читает только выбранный файл и не отправляет его в AI без явного действия.');
    preview.textContent = '';
  }
  tovakRenderDiffTools();
}

function tovakReadSelectedFile() {
  const path = $('tovakFilePath').value.trim() || tovakDraftFilePath;
  const active = tovakActiveAccess();
  if (!active) { showInfoModal('ZelvoFix файл', 'Сначала сохрани и выбери FTP/SFTP/SSH доступ.'); return; }
  if (active.kind === 'wordpress') { showInfoModal('ZelvoFix файл', 'Чтение файлов сейчас работает для FTP и SFTP/SSH.'); return; }
  if (!path) { showInfoModal('ZelvoFix файл', 'Выбери файл из дерева или введи путь вручную.'); return; }
  tovakDraftFilePath = path;
  tovakPost('access/read', { id: active.id, path }, (answer) => {
    if (answer.read_ok === true) showDownloadToast('Файл прочитан', tovakText(answer.read_message) || path);
    else showDownloadToast('Файл не прочитан', tovakText(answer.read_message) || 'Проверь путь и тип файла');
  });
}

function tovakAskFileDiff() {
  if (!tovakSelectedTask()) {
    showInfoModal('ZelvoFix diff', 'Сначала выбери FixTask слева, чтобы diff был привязан к задаче.');
    return;
  }
  const file = tovakSelectedFile();
  if (!file) { showInfoModal('ZelvoFix diff', 'Сначала прочитай конкретный файл.'); return; }
  if (file.binary === true || !tovakText(file.content) || file.truncated === true) {
    showInfoModal('ZelvoFix diff', 'Для diff нужен небольшой текстовый файл с полным preview.');
    return;
  }
  trackEvent('zelvofix_diff_request', 0);
  tovakAddMessage({ task_id: tovakSelectedId, role: 'user', text: TOVAK_DIFF_REQUEST, include_selected_file: true },
    () => setStatus('ok', 'ZelvoFix: запрошен diff по файлу'));
}
