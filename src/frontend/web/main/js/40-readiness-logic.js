// Whether the Word and workbook exports can be made now: the first rule that holds. No DOM here.
function readinessFor(ctx) {
  const si = ctx.si || {};
  const can = 'Можно скачать';
  if (!ctx.running && ctx.failure) {
    return { ready: false, mode: 'warn', title: 'Сайт не ответил', sub: ctx.failure + '. Ни одна страница не получила HTTP-ответа: проверь адрес, порт и протокол.', badge: 'Нет ответа' };
  }
  if (ctx.viewedCrawlID) {
    return { ready: true, mode: 'ok', title: 'Сохранённый аудит', sub: 'Открыта неизменяемая копия из истории. Отчёты и таблицы экспортируются из сохранённых данных.', badge: can };
  }
  if (ctx.running) {
    return { ready: false, mode: 'run', title: 'Аудит выполняется', sub: 'Идёт краулинг страниц. Экспорт будет доступен после завершения аудита.', badge: 'Готовится' };
  }
  if (!ctx.rows || !ctx.rows.length) {
    return { ready: false, mode: 'run', title: 'Нет готового аудита', sub: 'Сначала запусти аудит сайта.', badge: 'Нет данных' };
  }
  if (si.ps_status === 'running') {
    return { ready: true, mode: 'warn', title: 'Отчёт можно скачать', sub: 'PageSpeed ещё работает в фоне. DOCX/XLSX сформируются без ожидания внешнего API.', badge: can };
  }
  if (si.ps_status === 'skipped') {
    return { ready: true, mode: 'ok', title: 'Отчёт готов', sub: 'Краулинг завершён. PageSpeed пропущен, потому что API ключ не указан.', badge: can };
  }
  if (si.ps_error) {
    return { ready: true, mode: 'warn', title: 'Отчёт можно скачать', sub: 'PageSpeed вернул ошибку. Подробность будет указана в отчёте.', badge: 'С ошибкой' };
  }
  if (si.ps_status === 'done' || hasPerfScore(si)) {
    return { ready: true, mode: 'ok', title: 'Отчёт готов', sub: 'Краулинг и PageSpeed завершены. Экспорт доступен.', badge: can };
  }
  return { ready: true, mode: 'ok', title: 'Отчёт готов', sub: 'Данные краула собраны. Экспорт доступен.', badge: can };
}

function hasPerfScore(si) {
  const present = (v) => v !== undefined && v !== null && v !== '' && v !== 0;
  return present(si.ps_performance) || present(si.ps_mobile_performance);
}

// A final PageSpeed state ends the follow-up reloads of the report.
function hasFinalPageSpeed(si) {
  if (!si) return false;
  return hasPerfScore(si) || !!si.ps_error || ['done', 'error', 'skipped'].includes(si.ps_status);
}
