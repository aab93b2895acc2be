// The proposed change of the active profile's file: the diff box with the rollback report, and
// show, approve, clear and apply. The diff, its summary, risks and checks and the site's smoke
// and rollback messages are shown as text.
function tovakCurrentDiff() {
  const active = tovakActiveAccess();
  const d = TOVAK.proposed_diff;
  return active && d && d.profile_id === active.id ? d : null;
}

function tovakCurrentApply() {
  const active = tovakActiveAccess();
  const a = TOVAK.last_apply;
  return active && a && a.profile_id === active.id ? a : null;
}

// The rollback report of an apply result, as nodes; null when there is nothing to report.
function tovakRollbackHTML(apply) {
  if (!apply || (apply.rolled_back !== true && !tovakText(apply.rollback_message))) return null;
  const box = textElement('div', 'tovak-rollback' + (apply.rolled_back === true ? '' : ' tovak-rollback-unconfirmed'));
  if (apply.rolled_back === true) {
    box.append(textElement('b', '', 'Автоматический rollback выполнен'),
      textElement('div', 'tovak-pre', tovakText(apply.rollback_message) || 'Smoke-check не пройден. ZelvoFix восстановил файл из backup.'));
  } else {
    box.append(textElement('b', '', 'Автоматический rollback требует проверки'),
      textElement('div', 'tovak-pre', tovakText(apply.rollback_message) ||
        'ZelvoFix получил сообщение об откате, но backend не подтвердил восстановление файла.'));
  }
  return box;
}

function tovakRenderDiffTools() {
  const box = $('tovakDiffState');
  const diff = tovakCurrentDiff();
  const apply = tovakCurrentApply() || TOVAK.last_apply;
  const nodes = [];
  if (!diff) {
    let line = 'Пока нет сохранённого diff.';
    if (apply && tovakText(apply.file_path)) {
      line += ' Последний apply: ' + apply.file_path + (tovakText(apply.smoke_message) ? ' · ' + apply.smoke_message : '');
    }
    nodes.push(textElement('div', 'tovak-pre', line));
  } else {
    const parts = ['Статус: ' + (tovakText(diff.status) || 'draft'), 'Файл: ' + (tovakText(diff.file_path) || '—')];
    if (tovakText(diff.summary)) parts.push(diff.summary);
    if (tovakText(diff.last_error)) parts.push('Ошибка: ' + diff.last_error);
    if (apply && tovakText(diff.id) && apply.diff_id === diff.id) {
      parts.push('Backup: ' + tovakText(apply.backup_path));
      if (tovakText(apply.smoke_message)) parts.push(apply.smoke_message);
    }
    nodes.push(textElement('div', 'tovak-pre', parts.join(' · ')));
  }
  const rollback = tovakRollbackHTML(apply);
  if (rollback) nodes.push(rollback);
  box.replaceChildren(...nodes);
}

// An information dialog whose body is built from nodes.
function tovakDialog(title, nodes, okText, action, cancel) {
  showInfoModal(title, '', okText, action, cancel);
  const body = $('infoModalBody');
  body.classList.remove('plain');
  body.replaceChildren(...nodes);
}

function tovakDialogLine(name, value) {
  const line = textElement('div', 'tovak-dialog-line');
  line.append(textElement('b', '', name + ' '), document.createTextNode(tovakText(value)));
  return line;
}

function tovakShowProposedDiff() {
  const diff = tovakCurrentDiff();
  if (!diff) { showInfoModal('ZelvoFix diff', 'Сначала попроси ZelvoFix подготовить diff по выбранному файлу.'); return; }
  const nodes = [tovakDialogLine('Файл:', diff.file_path), tovakDialogLine('Статус:', tovakText(diff.status) || 'draft'),
    tovakDialogLine('Summary:', diff.summary)];
  const list = (title, items) => {
    if (!items.length) return;
    const ul = textElement('ul', 'tovak-dialog-list');
    items.forEach((i) => ul.append(textElement('li', '', tovakText(i))));
    nodes.push(textElement('div', 'tovak-block-title', title), ul);
  };
  list('Риски', tovakList(diff.risks));
  list('Проверка', tovakList(diff.checks));
  nodes.push(textElement('div', 'tovak-block-title', 'Unified diff'), textElement('pre', 'tovak-diff-text', tovakText(diff.unified_diff)));
  tovakDialog('Предложенный diff', nodes, 'Готово');
  $('infoModalBox').classList.add('wide');
}

function tovakApproveDiff() {
  if (!tovakCurrentDiff()) { showInfoModal('ZelvoFix diff', 'Сначала подготовь diff.'); return; }
  tovakPost('diff/approve', { task_id: tovakSelectedId }, (answer) => {
    showDownloadToast('Diff одобрен', tovakText(answer.diff_message) || 'Теперь можно применять после подтверждения');
  });
}

function tovakClearDiff() {
  const diff = tovakCurrentDiff();
  if (!diff) { showInfoModal('ZelvoFix diff', 'Сохранять нечего: diff ещё не создан.'); return; }
  showInfoModal('Сбросить diff', 'Удалить текущий черновик diff для файла «' + (tovakText(diff.file_path) || 'файл') + '»?',
    'Сбросить', () => {
      tovakPost('diff/clear', {}, (answer) => {
        showDownloadToast('Diff сброшен', tovakText(answer.diff_message) || 'Черновик удалён');
      });
    }, true);
}

function tovakApplyNotice(answer) {
  const apply = tovakRecord(answer.last_apply);
  if (apply && apply.rolled_back === true) {
    showDownloadToast('Изменения автоматически отменены', tovakText(apply.rollback_message) || 'Smoke-check не пройден, файл восстановлен из backup.');
  } else if (apply && tovakText(apply.rollback_message)) {
    showDownloadToast('Проверь автоматический rollback', apply.rollback_message);
  } else {
    showDownloadToast('Diff применён', tovakText(answer.apply_message) || 'Файл обновлён');
  }
}

function tovakApplyDiff() {
  const diff = tovakCurrentDiff();
  if (!diff) { showInfoModal('ZelvoFix apply', 'Сначала подготовь diff.'); return; }
  if (diff.status !== 'approved') { showInfoModal('ZelvoFix apply', 'Сначала одобри diff, потом применяй.'); return; }
  const confirmBox = document.createElement('input');
  confirmBox.type = 'checkbox';
  confirmBox.id = 'tovakApplyConfirm';
  const label = textElement('label', 'tovak-confirm');
  label.append(confirmBox, document.createTextNode(' Подтверждаю запись в production, создание backup и smoke-check после apply.'));
  const nodes = [tovakDialogLine('Файл:', diff.file_path), tovakDialogLine('Summary:', diff.summary),
    textElement('pre', 'tovak-diff-text tovak-diff-short', tovakText(diff.unified_diff)), label];
  // The tick is taken as the user sets it, so closing the dialog before the action runs cannot
  // lose it.
  let confirmed = false;
  confirmBox.addEventListener('change', () => { confirmed = confirmBox.checked; });
  tovakDialog('Применить diff', nodes, 'Применить', () => {
    if (!confirmed) { showDownloadToast('Нужно подтверждение', 'Поставь галочку перед apply'); return; }
    tovakPost('apply', { task_id: tovakSelectedId, confirm: true }, tovakApplyNotice);
  }, true);
  $('infoModalBox').classList.add('wide');
}
