// The release check of the Help menu and the update it offers. The update is downloaded and
// verified by the back end, and only after the user clicks "Обновить". The change log and the
// messages of the service server are shown as text.
const BYTES_PER_MIB = 1048576;

// " · 15.0 MB" for a given size, else nothing.
function updateSizePart(sizeBytes) {
  const n = Number(sizeBytes);
  return Number.isFinite(n) && n > 0 ? ' · ' + (n / BYTES_PER_MIB).toFixed(1) + ' MB' : '';
}

function showUpdateAvailable(latest, changelog, size) {
  showDownloadToast('Доступна версия ' + latest, (changelog || 'Можно скачать новую сборку.') + size);
  setStatus('ok', 'Доступна новая версия ' + latest);
  showInfoModal('Доступно обновление', [
    'Доступна ZerurIVU ' + latest + '.',
    (changelog || 'Можно установить обновление автоматически.') + size,
    'Приложение скачает новую версию, закроется, заменит exe и откроется снова.',
  ].join('\n'), 'Обновить', applyUpdate, true);
}

function showUpdateCheckFailed(text, fallback) {
  showDownloadToast('Ошибка обновления', text || fallback);
  setStatus('warn', 'Ошибка проверки обновлений');
}

async function checkUpdates() {
  closeMenus();
  setStatus('run', 'Проверяю обновления...');
  showDownloadToast('Проверка обновлений', 'Запрашиваю сервер {{APP_DISPLAY_NAME}}...');
  let info;
  try {
    info = await requestJSONObject('/api/version');
  } catch (e) {
    showUpdateCheckFailed(errorText(e), 'Не удалось проверить обновления');
    return;
  }
  const latest = answerText(info.latest_version) || answerText(info.version) || '—';
  const current = answerText(info.current) || '{{APP_VERSION}}';
  const size = updateSizePart(info.size_bytes);
  if (info.update_available === true) {
    showUpdateAvailable(latest, answerText(info.changelog), size);
  } else if (info.ok === true) {
    showDownloadToast('Обновлений нет', 'Установлена актуальная версия ' + current + '. Сервер: ' + latest + size);
    setStatus('ok', 'Версия актуальна');
  } else {
    showUpdateCheckFailed(answerText(info.message), 'Сервер обновлений не ответил');
  }
}

async function applyUpdate() {
  setStatus('run', 'Скачиваю обновление...');
  showDownloadToast('Обновление', 'Скачиваю обновление для {{APP_DISPLAY_NAME}}...');
  let message;
  try {
    const answer = await requestJSONObject('/api/update/apply', {});
    message = answerText(answer.message);
    if (answer.ok !== true) throw new Error(message || 'Не удалось обновить приложение');
  } catch (e) {
    const text = errorText(e);
    showDownloadToast('Ошибка обновления', text || 'Не удалось обновить приложение');
    showInfoModal('Ошибка обновления', text || 'Не удалось обновить приложение. Можно скачать новую версию вручную через сайт.', 'Понятно');
    setStatus('warn', 'Ошибка обновления');
    return;
  }
  showDownloadToast('Обновление готово', message || '{{APP_DISPLAY_NAME}} перезапустится');
  showInfoModal('Обновление готово', message || '{{APP_DISPLAY_NAME}} сейчас закроется, заменит файл и откроется снова.', 'ОК');
  setStatus('ok', '{{APP_DISPLAY_NAME}} перезапускается');
}
