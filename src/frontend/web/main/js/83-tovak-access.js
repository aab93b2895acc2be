// The assistant's site access form: profiles of kind FTP, SFTP and SSH (a WordPress profile is
// shown as FTP). Stored secrets come back masked; what the user types into the secret fields is
// sent only with save and test.
const TOVAK_MASK = '********';
const TOVAK_FORM_KINDS = ['ftp', 'sftp', 'ssh'];
// The back end refuses with this status a save that moves a profile with a stored password or
// key to another server (kind, host, port or login) without giving a new one.
const TOVAK_SERVER_CHANGED_STATUS = 409;
const TOVAK_SERVER_CHANGED_TEXT = 'Сервер доступа изменён (тип, host, порт или логин), а новый пароль не введён. '
  + 'Сохранённый пароль или ключ передаётся только тому серверу, для которого он был задан: '
  + 'введи пароль или ключ для нового сервера и сохрани доступ снова.';
let tovakAccessFormKey = '';

function tovakProfileById(id) {
  return id ? TOVAK.access_profiles.find((p) => p && p.id === id) || null : null;
}

// The profile whose settings count for scanning, reading and the diff.
function tovakActiveAccess() {
  return tovakProfileById(tovakSelectedAccessId) || tovakProfileById(TOVAK.active_access_id);
}

// The profile the form edits: none while "Новый доступ" is chosen, so that a new profile is
// never saved, tested or deleted under an existing profile's id.
function tovakFormAccess() { return tovakProfileById(tovakSelectedAccessId); }

function tovakDefaultPort(kind) { return kind === 'ftp' ? 21 : 22; }

function tovakAccessFill(profile) {
  const p = profile || {};
  const kind = TOVAK_FORM_KINDS.includes(p.kind) ? p.kind : 'ftp';
  $('tovakAccessKind').value = kind;
  $('tovakAccessName').value = tovakText(p.name);
  $('tovakAccessSiteUrl').value = tovakText(p.site_url) || TOVAK.context_base_url || tovakAuditBaseURL();
  $('tovakAccessHost').value = tovakText(p.host);
  const port = leadingInt(p.port);
  $('tovakAccessPort').value = String(port > 0 ? port : tovakDefaultPort(kind));
  $('tovakAccessRoot').value = tovakText(p.root_path) || '.';
  $('tovakAccessUser').value = tovakText(p.username);
  $('tovakAccessSecret').value = p.secret_configured === true ? TOVAK_MASK : '';
  $('tovakAccessKey').value = p.key_configured === true ? TOVAK_MASK : '';
  $('tovakAccessPassphrase').value = '';
  tovakRenderAccessStatus(profile);
  $('tovakAccessKeyFold').hidden = kind === 'ftp';
}

function tovakRenderAccessStatus(profile) {
  const p = profile || {};
  const note = $('tovakAccessStatus');
  const message = tovakText(p.last_test_message);
  const tree = tovakList(p.tree);
  let text = message;
  if (tree.length) text += (message ? ' · ' : '') + 'файлов в дереве: ' + tree.length;
  if (!text) text = 'укажи host, логин, пароль и порт; секреты хранятся только на этом компьютере.';
  note.replaceChildren(textElement('b', '', 'Статус доступа:'), document.createTextNode(' ' + text));
  const other = tovakOtherSiteNote(profile);
  if (other) note.append(document.createElement('br'), textElement('span', 'tovak-access-other-site', other));
}

// Said when the profile belongs to another site than the back end's current audit: the
// assistant's tasks, file and diff follow the current audit, not the crawl shown.
function tovakOtherSiteNote(profile) {
  const site = tovakText(profile && profile.site_url);
  const key = tovakSiteKey(site);
  if (!key) return '';
  if (!TOVAK.has_current_audit) return 'Доступ для сайта ' + site + '; текущий аудит не открыт.';
  if (key === tovakSiteKey(TOVAK.context_base_url)) return '';
  return 'Доступ для сайта ' + site + ', а текущий аудит — ' + TOVAK.context_base_url + '.';
}

function tovakRefreshAccessForm() {
  const kind = $('tovakAccessKind').value;
  $('tovakAccessKeyFold').hidden = !(kind === 'sftp' || kind === 'ssh');
  const portField = $('tovakAccessPort');
  const port = portField.value.trim();
  if (port === '' || port === '21' || port === '22') portField.value = String(tovakDefaultPort(kind));
}

function tovakAccessPayload() {
  const form = tovakFormAccess();
  const port = leadingInt($('tovakAccessPort').value);
  return {
    id: form ? tovakText(form.id) : '',
    kind: $('tovakAccessKind').value,
    name: $('tovakAccessName').value,
    site_url: $('tovakAccessSiteUrl').value,
    host: $('tovakAccessHost').value,
    port: Number.isFinite(port) ? port : 0,
    root_path: $('tovakAccessRoot').value || '.',
    username: $('tovakAccessUser').value,
    secret: $('tovakAccessSecret').value,
    private_key: $('tovakAccessKey').value,
    passphrase: $('tovakAccessPassphrase').value,
  };
}

function tovakAccessLabel(p) {
  return (tovakText(p.name) || tovakText(p.site_url) || 'Доступ') + (p.id === TOVAK.active_access_id ? ' · активный' : '');
}

function tovakRenderAccess() {
  const select = $('tovakAccessSelect');
  const options = [new Option('Новый доступ', '')];
  for (const p of TOVAK.access_profiles) if (p && p.id) options.push(new Option(tovakAccessLabel(p), p.id));
  select.replaceChildren(...options);
  select.value = tovakProfileById(tovakSelectedAccessId) ? tovakSelectedAccessId : '';
  const key = tovakStateGeneration + '/' + tovakSelectedAccessId;
  if (key !== tovakAccessFormKey) {
    tovakAccessFormKey = key;
    tovakAccessFill(tovakFormAccess());
  }
  tovakRenderFileTools();
}

function tovakSelectAccess(id) {
  tovakSelectedAccessId = tovakText(id);
  tovakDraftFilePath = '';
  tovakAccessFormKey = tovakStateGeneration + '/' + tovakSelectedAccessId;
  tovakAccessFill(tovakFormAccess());
  $('tovakFilePath').value = '';
  tovakRenderFileTools();
  if (tovakSelectedAccessId) {
    tovakPost('access/active', { id: tovakSelectedAccessId }, () => setStatus('ok', 'ZelvoFix: доступ выбран'));
  }
}

function tovakNewAccess() {
  tovakSelectedAccessId = '';
  tovakDraftFilePath = '';
  tovakAccessFormKey = tovakStateGeneration + '/';
  $('tovakAccessSelect').value = '';
  tovakAccessFill(null);
  $('tovakFilePath').value = '';
  tovakRenderFileTools();
}

function tovakSaveAccess() {
  const profile = tovakAccessPayload();
  const needsURL = profile.kind === 'wordpress';
  if (!profile.username.trim() || (needsURL ? !profile.site_url.trim() : !profile.host.trim())) {
    showInfoModal('ZelvoFix доступ', 'Для FTP/SFTP/SSH укажи host и логин. Для WordPress укажи URL сайта и логин.');
    return;
  }
  tovakPost('access/save', { profile, active: true }, (answer) => {
    // A new profile is put in front of the list.
    const saved = profile.id || tovakText(tovakList(answer.access_profiles)[0] && answer.access_profiles[0].id);
    if (tovakProfileById(saved)) tovakSelectedAccessId = saved;
    setStatus('ok', 'ZelvoFix: доступ сохранён');
    showDownloadToast('Доступ сохранён', 'Секреты хранятся локально в {{APP_DISPLAY_NAME}}');
  }, (e) => {
    if (errorText(e) !== 'HTTP ' + TOVAK_SERVER_CHANGED_STATUS) return false;
    setStatus('warn', 'ZelvoFix: доступ не сохранён');
    showInfoModal('ZelvoFix доступ', TOVAK_SERVER_CHANGED_TEXT);
    return true;
  });
}

function tovakTestAccess() {
  const profile = tovakAccessPayload();
  tovakPost('access/test', { id: profile.id, profile }, (answer) => {
    if (answer.test_ok === true) showDownloadToast('Вход подтверждён', tovakText(answer.test_message) || 'Доступ работает');
    else showDownloadToast('Вход не прошёл', tovakText(answer.test_message) || 'Проверь host/URL, порт, логин и пароль/ключ');
  });
}

function tovakScanAccess() {
  const active = tovakActiveAccess();
  if (!active) { showInfoModal('ZelvoFix доступ', 'Сначала сохрани FTP/SFTP/SSH доступ.'); return; }
  if (active.kind === 'wordpress') {
    showInfoModal('ZelvoFix доступ', 'Сканирование структуры файлов работает для FTP/SFTP/SSH. Для WordPress используем REST-действия отдельно.');
    return;
  }
  tovakPost('access/scan', { id: active.id, max_depth: 6, max_items: 900 }, (answer) => {
    if (answer.scan_ok === true) showDownloadToast('Структура просканирована', tovakText(answer.scan_message) || 'Дерево сайта сохранено для Tovak');
    else showDownloadToast('Сканирование не прошло', tovakText(answer.scan_message) || 'Проверь доступ и root path');
  });
}

function tovakDeleteAccess() {
  const form = tovakFormAccess();
  if (!form) { tovakNewAccess(); return; }
  showInfoModal('Удалить доступ', 'Удалить доступ «' + (tovakText(form.name) || tovakText(form.site_url)) + '» с этого компьютера?',
    'Удалить', () => {
      tovakPost('access/delete', { id: form.id }, () => {
        tovakSelectedAccessId = '';
        setStatus('ok', 'ZelvoFix: доступ удалён');
      });
    }, true);
}
