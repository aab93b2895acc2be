'use strict';
// API keys written to local storage by earlier versions are removed at every load.
['kestrum_pagespeed_key', 'kestrum_contentwatch_key', 'kestrum_ss_key'].forEach((k) => {
  try { localStorage.removeItem(k); } catch (e) { /* storage unavailable */ }
});
