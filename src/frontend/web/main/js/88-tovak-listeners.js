// Listeners of the assistant screen, bound once at start: buttons by their data-tovak names,
// task clicks and prompt copies by delegation, the profile list and the kind of access.
const TOVAK_BUTTONS = {
  guide: () => showTovakGuide(),
  seed: () => tovakCreateFromCurrentAudit(),
  clear: () => tovakClearInbox(),
  send: () => tovakSendMessage(false),
  'send-file': () => tovakSendMessage(true),
  'access-save': () => tovakSaveAccess(),
  'access-test': () => tovakTestAccess(),
  'access-scan': () => tovakScanAccess(),
  'access-new': () => tovakNewAccess(),
  'access-delete': () => tovakDeleteAccess(),
  'file-read': () => tovakReadSelectedFile(),
  'file-diff': () => tovakAskFileDiff(),
  'diff-show': () => tovakShowProposedDiff(),
  'diff-approve': () => tovakApproveDiff(),
  'diff-apply': () => tovakApplyDiff(),
  'diff-clear': () => tovakClearDiff(),
};

function bindTovakListeners() {
  const screen = $('screen-tovak');
  screen.addEventListener('click', (e) => {
    const button = e.target.closest('[data-tovak]');
    if (button) {
      if (!button.disabled && TOVAK_BUTTONS[button.dataset.tovak]) TOVAK_BUTTONS[button.dataset.tovak]();
      return;
    }
    const prompt = e.target.closest('[data-tovak-prompt]');
    if (prompt) { tovakCopyPrompt(prompt.dataset.tovakPrompt); return; }
    const task = e.target.closest('.tovak-task[data-task-id]');
    if (task) tovakSelectTask(task.dataset.taskId);
  });
  $('tovakAccessSelect').addEventListener('change', (e) => tovakSelectAccess(e.target.value));
  $('tovakAccessKind').addEventListener('change', tovakRefreshAccessForm);
  $('tovakInput').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); tovakSendMessage(false); }
  });
}

bindTovakListeners();
