// The dialogs of the Help menu: shortcuts, support, error report, diagnostics and about. Each
// is the information dialog with plain lines of text, in the interface language.
const SUPPORT_EMAIL = 'support@zerurivu.app';
const ASSISTANT_AI_PROVIDERS = 'Gemini, Groq, Mistral';

function showHelpLines(title, lines) { showInfoModal(title, lines.join('\n')); }

function showShortcuts() {
  showHelpLines(tr('Горячие клавиши', 'Shortcuts'), isEn()
    ? ['Ctrl+N — new crawl', 'Ctrl+O — open audits folder', 'Ctrl+S — save crawl', 'F5 — start crawl', 'F6 — stop crawl', 'F1 — documentation']
    : ['Ctrl+N — новый аудит', 'Ctrl+O — открыть папку аудитов', 'Ctrl+S — сохранить краул', 'F5 — запустить аудит', 'F6 — остановить аудит', 'F1 — справка']);
}

function showSupport() {
  showHelpLines(tr('Поддержка', 'Support'), isEn()
    ? ['Support: ' + SUPPORT_EMAIL, '',
      'Please include the site address, what you did before the error, what you expected, what happened instead and, if you can, a screenshot.']
    : ['Поддержка: ' + SUPPORT_EMAIL, '',
      'Укажи в письме адрес сайта, что ты делал перед ошибкой, что ожидал увидеть, что произошло на самом деле и, если можно, приложи скриншот.']);
}

function showBugReport() {
  showHelpLines(tr('Сообщить об ошибке', 'Report a Bug'), isEn()
    ? ['Send the report to ' + SUPPORT_EMAIL + '.', '', 'Please include:',
      '1. The site address.', '2. The button or action you used.', '3. What went wrong.', '4. A screenshot.', '5. The approximate time.']
    : ['Отправь описание ошибки на ' + SUPPORT_EMAIL + '.', '', 'Укажи в письме:',
      '1. Адрес сайта.', '2. Кнопку или действие, которое ты использовал.', '3. Что пошло не так.', '4. Скриншот.', '5. Примерное время.']);
}

// A list's row count over the whole crawl: its table total, else the loaded rows.
function wholeListCount(tab, list) {
  const total = D.tableTotals && D.tableTotals[tab];
  return typeof total === 'number' ? total : (Array.isArray(list) ? list.length : 0);
}

function showDiagnostics() {
  const si = D.si || {};
  const url = answerText(si.base_url) || $('urlInp').value.trim() || '—';
  const psError = answerText(si.ps_error);
  const lines = [
    '{{APP_DISPLAY_NAME}}',
    'ZelvoFix AI providers: ' + ASSISTANT_AI_PROVIDERS,
    'ZelvoFix current AI: ' + tovakCurrentAILabel(),
    'URL: ' + url,
    'Pages: ' + wholeListCount('internal', D.rows),
    'Errors: ' + wholeListCount('errors', D.errors),
    'External: ' + wholeListCount('external', D.ext),
    'Title dupes: ' + wholeListCount('titleDupes', D.titleDupes),
    'Description dupes: ' + wholeListCount('descDupes', D.descDupes),
    'PageSpeed status: ' + (answerText(si.ps_status) || 'not checked'),
  ];
  if (psError) lines.push('PageSpeed error: ' + psError);
  lines.push('Custom Search: ' + (readStore(CUSTOM_SEARCH_KEY) || '—'));
  lines.push('Custom Extraction: ' + (readStore(CUSTOM_EXTRACT_KEY) || '—'));
  showHelpLines(tr('Диагностика', 'Diagnostics'), lines);
}

function showAbout() {
  showHelpLines(tr('О программе', 'About'), isEn()
    ? ['{{APP_DISPLAY_NAME}}', 'Desktop SEO crawler and DOCX/XLSX report generator. Release {{APP_VERSION}}.', '',
      'The ZelvoFix assistant works through outside AI providers (' + ASSISTANT_AI_PROVIDERS + '). The current model is shown inside ZelvoFix after an AI answer. AI recommendations may be wrong: you are responsible for the site access you grant and the changes you apply.']
    : ['{{APP_DISPLAY_NAME}}', 'Автоматический SEO-аудит сайта и генерация DOCX/XLSX отчётов. Релиз {{APP_VERSION}}.', '',
      'Ассистент ZelvoFix работает через внешних поставщиков ИИ (' + ASSISTANT_AI_PROVIDERS + '). Текущая модель показывается внутри ZelvoFix после ответа ИИ. Рекомендации ИИ могут быть ошибочными: ты сам отвечаешь за выданный доступ к сайту и применённые изменения.']);
}
