// The PageSpeed key test of the settings screen: one mobile measurement through the back end.
// Without a loaded site or a start address the test measures a fixed example address.
const PAGESPEED_TEST_EXAMPLE_URL = 'https://example.com/';

function pageSpeedTestAddress() {
  return answerText(D.si && D.si.base_url).trim() || $('urlInp').value.trim() || PAGESPEED_TEST_EXAMPLE_URL;
}

function showPageSpeedTestFailed(text) {
  showDownloadToast('PageSpeed ошибка', text);
  setStatus('warn', 'PageSpeed ошибка');
}

async function testPageSpeedKey() {
  const key = $('pageSpeedKey').value.trim() || crawlSessionSecrets.pageSpeedKey;
  crawlSessionSecrets.pageSpeedKey = key;
  const url = pageSpeedTestAddress();
  showDownloadToast('PageSpeed', 'Проверяю ключ...');
  setStatus('run', 'Проверяю PageSpeed ключ');
  let answer;
  try {
    answer = await requestJSONObject('/api/pagespeed/test', { url, key });
  } catch (e) {
    showPageSpeedTestFailed(errorText(e) || 'Не удалось проверить ключ');
    return;
  }
  if (answer.ok === true) {
    const score = (v) => answerText(v) || '0';
    showDownloadToast('PageSpeed OK', 'Mobile Performance: ' + score(answer.performance) + '/100, SEO: ' + score(answer.seo) + '/100');
    setStatus('ok', 'PageSpeed ключ работает');
  } else {
    showPageSpeedTestFailed(answerText(answer.error) || 'Ключ не прошёл проверку');
  }
}
