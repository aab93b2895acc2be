#pragma once
// The Word report routes (saved into the audits folder, or handed over as a download) and the
// routes that open an address or the audits folder with the desktop.

#include <string>

#include "platform/http.h"

namespace zv {

// save/report[?open=1]: the standard Word report of the current crawl into the audits folder.
void handleSaveReport(http::ResponseWriter& w, http::Request& r);
// export/report: the standard Word report of the state's last audit as a download.
void handleExportReport(http::ResponseWriter& w, http::Request& r);
// open/url?url=...: an http or https address to the browser.
void handleOpenURL(http::ResponseWriter& w, http::Request& r);
// open/folder: the audits folder to the desktop's file manager.
void handleOpenFolder(http::ResponseWriter& w, http::Request& r);

// The file name part of a download named after a base address: the host's letters, digits, ".",
// "-" and "_", every other byte as "_"; "audit" when the address names no host.
std::string downloadNameHost(const std::string& baseURL);

}  // namespace zv
