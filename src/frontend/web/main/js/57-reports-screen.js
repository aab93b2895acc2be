// The reports screen: the two Word reports and the data exports of the loaded audit. Its
// buttons name menu actions, so they run the same exports as the menus.
const REPORT_CHOICES = [
  {
    title: 'Стандартный аудит', kicker: 'Коротко и по делу', action: 'export-docx-standard', button: 'Скачать Standard DOCX',
    text: 'Короткий управленческий отчёт: состояние сайта, приоритеты и план исправлений без тяжёлых технических таблиц.',
    features: ['Общая оценка состояния сайта', 'Главные проблемы по приоритету', 'План исправлений по шагам'],
  },
  {
    title: 'Полный технический аудит', kicker: 'Все доказательства', action: 'export-docx-full', button: 'Скачать Full DOCX',
    text: 'Рабочий документ для SEO-специалистов и разработчиков: адреса, статусы, canonical, hreflang, sitemap и технические детали.',
    features: ['Каждая находка с адресами страниц', 'Статусы, canonical, hreflang и sitemap', 'Технические детали для разработчиков'],
  },
];

const REPORT_DATA_BUTTONS = [['export-xlsx', 'xlsx', 'XLSX'], ['export-csv', 'csv', 'CSV'], ['templateEditor', 'text', 'Шаблон']];

function actionButton(className, action, icon, label) {
  const b = textElement('button', className);
  b.type = 'button';
  b.dataset.action = action;
  b.appendChild(textElement('span', 'mi', icon));
  b.appendChild(textElement('span', 'ml', label));
  return b;
}

function reportChoiceCard(choice) {
  const card = textElement('div', 'rep-card');
  card.appendChild(textElement('div', 'rep-kicker', choice.kicker));
  card.appendChild(textElement('div', 'rep-card-title', choice.title));
  card.appendChild(textElement('div', 'rep-card-text', choice.text));
  const list = textElement('ul', 'rep-features');
  choice.features.forEach((f) => list.appendChild(textElement('li', '', f)));
  card.appendChild(list);
  card.appendChild(actionButton('btn btn-primary reports-docx-btn', choice.action, 'docx', choice.button));
  return card;
}

function reportsReadyCard() {
  const card = textElement('div', 'ready-card');
  card.appendChild(textElement('span', 'ready-dot'));
  const text = textElement('div', 'ready-text');
  text.appendChild(textElement('div', 'ready-title'));
  text.appendChild(textElement('div', 'ready-sub'));
  card.appendChild(text);
  card.appendChild(textElement('span', 'ready-badge'));
  return card;
}

function reportsSummary() {
  const line = textElement('div', 'rep-summary');
  line.appendChild(textElement('span', 'mi', 'report'));
  const domain = withoutScheme(D.si && D.si.base_url) || 'Текущий аудит';
  line.appendChild(textElement('span', 'rep-domain', domain));
  const c = loadedAuditCounts();
  line.appendChild(textElement('span', 'rep-counts', c.pages + ' страниц · ' + c.errors + ' ошибок · ' +
    c.ext + ' внешних ссылок'));
  return line;
}

function reportsDataRow() {
  const row = textElement('div', 'rep-data');
  const text = textElement('div', 'rep-data-text');
  text.appendChild(textElement('div', 'rep-data-title', 'Данные для дальнейшей работы'));
  text.appendChild(textElement('div', 'rep-data-sub', 'Таблица, CSV или собственный шаблон отчёта'));
  row.appendChild(text);
  const buttons = textElement('div', 'rep-data-buttons');
  REPORT_DATA_BUTTONS.forEach(([action, icon, label]) => buttons.appendChild(actionButton('btn', action, icon, label)));
  row.appendChild(buttons);
  return row;
}

function buildReportsScreen() {
  const box = $('reportsBody');
  if (!box) return;
  box.textContent = '';
  if (!hasLoadedAudit()) {
    const empty = textElement('div', 'rep-empty');
    empty.appendChild(textElement('div', 'rep-empty-title', 'Готового аудита пока нет'));
    empty.appendChild(textElement('div', 'rep-empty-sub', 'После проверки сайта здесь появятся два варианта отчёта: стандартный и полный технический.'));
    box.appendChild(empty);
  } else {
    box.appendChild(reportsReadyCard());
    box.appendChild(reportsSummary());
    const cards = textElement('div', 'rep-cards');
    REPORT_CHOICES.forEach((c) => cards.appendChild(reportChoiceCard(c)));
    box.appendChild(cards);
    box.appendChild(reportsDataRow());
  }
  hydrateIcons(box);
  updateReportReadiness();
}
