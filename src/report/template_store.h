#pragma once
// The user's audit templates: one JSON file per template in the "templates" folder of the
// per-user configuration folder, and "active_template.txt" naming the active template. The
// built-in template lives in the program and is never stored, saved over or deleted.
//
// Every file is written through a temporary file in the same folder and one rename, so
// overlapping operations never leave a file that mixes two writes; the store keeps no state in
// memory and takes no lock.

#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "base/error.h"
#include "base/json.h"
#include "report/audit_template.h"
#include "report/report_view.h"

namespace zv {

// One row of the template list.
struct TemplateListItem {
  std::string ID;
  std::string Name;
  std::string Description;
  std::string Version;
  std::string Language;
  bool BuiltIn = false;
  bool Active = false;
  std::string Path;
  std::string Error;

  bool operator==(const TemplateListItem&) const = default;
};

namespace json {
void write(Writer& w, const TemplateListItem& v);
}

extern const Error errUserTemplateIDRequired;  // "user template id required"
extern const Error errTemplateInvalid;         // "template is invalid"
extern const Error errBuiltInOverwrite;        // "built-in template cannot be overwritten"
extern const Error errBuiltInDelete;           // "built-in template cannot be deleted"

// The expression that cleans template identifiers, "[^a-zA-Z0-9_-]+", built on first use.
const RE2& templateIDPattern();

// The id in the form used for file names: trimmed; the last element of a path ("/" and "\"
// separate); one trailing ".json" dropped; every run of other characters than a-z, A-Z, 0-9,
// "_" and "-" made one "_"; "_" and "-" trimmed at both ends; cut to 80 characters. May be empty.
std::string safeTemplateID(std::string_view id);
// A trimmed id and a trimmed name that are not empty, and at least one block.
bool validAuditTemplate(const AuditTemplate& t);

std::string auditTemplatesDir();
// The active template's id: what the active-template file holds, else the built-in id.
std::string activeTemplateID();
// Makes a template active: a blank id or the built-in id makes the built-in template active;
// any other id must name a user template that loads.
Error setActiveTemplateID(std::string_view id);
// The active template when it loads and is valid, else the built-in template. Never fails.
AuditTemplate activeAuditTemplate();
// The standard report's text: the active template rendered against the report.
std::string buildReportText(const AuditReportView& report);

// The built-in template first, then one row per ".json" file of the templates folder, in
// ascending byte order of their paths.
std::vector<TemplateListItem> listAuditTemplates();

struct TemplateLookup {
  AuditTemplate tmpl;
  bool builtIn = false;
  zv::Error err;
};
// A blank id or the built-in id gives the built-in template; any other a user template.
TemplateLookup getAuditTemplate(std::string_view id);
Result<AuditTemplate> loadUserAuditTemplate(std::string_view id);
// Saves a template under its id (a new time-based id when it has none; a generated id that is
// taken gets "_2", "_3", ...) and returns it as written.
Result<AuditTemplate> saveAuditTemplate(AuditTemplate t);
// A copy under a new time-based id, named name or "<source name> - копия".
Result<AuditTemplate> duplicateAuditTemplate(std::string_view id, std::string_view name);
// Removes a user template; the built-in one becomes active when it was the active one.
Error deleteAuditTemplate(std::string_view id);

}  // namespace zv
