/*
 * Maps template ids to JSON files and back, and picks the template a report is rendered from. Ids
 * from callers go through safeTemplateID before they reach a path, and the built-in id is answered
 * from the program or refused before any file is touched. Saving and duplicating both end in
 * storeTemplate, which fills gaps, prepares the folders and writes; reading goes through
 * loadUserAuditTemplate, which decodes and then validates. The active choice is a separate small
 * file holding only an id, so it can outlive its template, and activeAuditTemplate covers that by
 * falling back to the built-in one.
 */
#include "report/template_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/strfmt.h"
#include "base/timefmt.h"
#include "base/utf8.h"
#include "report/template_render.h"
#include "state/paths.h"
#include "storage/file_io.h"

namespace zv {

const Error errUserTemplateIDRequired = Error::New("user template id required");
const Error errTemplateInvalid = Error::New("template is invalid");
const Error errBuiltInOverwrite = Error::New("built-in template cannot be overwritten");
const Error errBuiltInDelete = Error::New("built-in template cannot be deleted");

namespace {

constexpr std::string_view kJSONSuffix = ".json";
constexpr const char* kActiveTemplateFile = "active_template.txt";
constexpr size_t kMaxIDLength = 80;
constexpr unsigned kFileMode = 0644;
constexpr unsigned kFolderMode = 0755;

bool isBuiltInOrEmpty(std::string_view id) { return id.empty() || id == kBuiltInTemplateID; }

// Joins the id in unchecked, so callers pass one that safeTemplateID has already stripped of
// separators.
std::string templatePath(const std::string& id) { return auditTemplatesDir() + "/" + id + std::string(kJSONSuffix); }

std::string activeTemplatePath() { return kestrumConfigDir() + "/" + kActiveTemplateFile; }

// The configuration folder (kept private, as it holds credential stores) and the templates
// folder inside it.
Error ensureTemplateFolders() {
  if (Error e = ensureConfigDir(kestrumConfigDir())) return e;
  const std::string dir = auditTemplatesDir();
  // mkdir's mode is reduced by the umask, so a folder created here gets its mode set again by
  // chmod; one that already exists keeps the mode it has.
  if (::mkdir(dir.c_str(), kFolderMode) == 0) {
    (void)::chmod(dir.c_str(), kFolderMode);
    return {};
  }
  // EEXIST is the usual outcome after the first run and counts as success only for a directory, or
  // a link to one. Anything else under that name is reported as ENOTDIR, since "file exists" would
  // hide the real problem.
  struct stat st{};
  if (errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return osError("mkdir", dir, errno == EEXIST ? ENOTDIR : errno);
}

// Has a resolution of one second in local time, so two calls can give the same id; storeTemplate's
// numbered retry separates them.
std::string newTemplateID() { return "template_" + localFormat(Clock::now(), "%Y%m%d_%H%M%S"); }

// Decodes a template file; a document that is not an object, or a value of the wrong type in
// it, is a decode error. On a type error `out` still takes what the file's names and version
// say, for the list's row.
Error decodeTemplate(std::string_view text, AuditTemplate& out) {
  nlohmann::json doc;
  if (Error e = json::parseJSON(text, doc)) return e;
  if (!doc.is_object()) return Error::New("template file does not hold a JSON object");
  if (Error e = json::decodeStrict(doc, out)) {
    json::fromJSON(doc, out);
    return e;
  }
  return {};
}

// Before a save replaces a file that does not decode, its bytes are kept beside it under a name
// the list does not show.
Error keepUndecodableFile(const std::string& path) {
  Result<std::string> old = readRegularFile(path);
  if (!old.ok()) return {};  // nothing there (or nothing readable) to keep
  AuditTemplate ignored;
  // A file that decodes gets no copy, even when validAuditTemplate would reject it.
  if (!decodeTemplate(old.value, ignored)) return {};
  const TimePoint now = Clock::now();
  const std::string stamp = localFormat(now, "%Y%m%d_%H%M%S") + strf(".%09ld", nanosOfSecond(now));
  // The final false makes the write refuse an existing name, so an earlier copy is never replaced:
  // after "x.json.corrupt-<stamp>" comes "x.json.corrupt-<stamp>-2". Any other failure goes back
  // to storeTemplate, which then stops before overwriting the original.
  for (int n = 1;; ++n) {
    std::string aside = path + ".corrupt-" + stamp + (n == 1 ? "" : strf("-%d", n));
    Error e = writeFileAtomically(aside, old.value, kFileMode, false);
    if (!e.is(errFileExists)) return e;
  }
}

// Writes the template under its (sanitised) id. A generated id never replaces a file: when it
// is taken, "_2", "_3", ... are tried until one is free.
Result<AuditTemplate> storeTemplate(AuditTemplate t, bool generatedID) {
  const std::string id = safeTemplateID(t.ID);
  // The check runs on the sanitised id, so one made only of punctuation, such as "--", becomes
  // empty and is refused here too.
  if (isBuiltInOrEmpty(id)) return errBuiltInOverwrite;
  // These defaults let the stored file pass validAuditTemplate when it is loaded again; a template
  // without blocks takes the built-in ones.
  if (utf8::isBlank(t.Name)) t.Name = "Новый шаблон";
  if (utf8::isBlank(t.Version)) t.Version = "1.0";
  if (utf8::isBlank(t.Language)) t.Language = "ru";
  if (t.Blocks.empty()) t.Blocks = defaultTechnicalAuditTemplate().Blocks;
  if (Error e = ensureTemplateFolders()) return e;

  if (!generatedID) {
    t.ID = id;
    const std::string path = templatePath(id);
    if (Error e = keepUndecodableFile(path)) return e;
    if (Error e = writeFileAtomically(path, json::toJSON(t, true), kFileMode)) return e;
    return t;
  }
  for (int n = 1;; ++n) {
    // The id is set before serialising so that the JSON and the file name agree. A generated id
    // has 24 characters, so a suffix such as "_2" stays below kMaxIDLength and the id survives
    // sanitising unchanged on later loads.
    t.ID = n == 1 ? id : id + "_" + std::to_string(n);
    Error e = writeFileAtomically(templatePath(t.ID), json::toJSON(t, true), kFileMode, false);
    if (!e) return t;
    if (!e.is(errFileExists)) return e;
  }
}

}  // namespace

namespace json {
// Empty description, path and error are left out, so the built-in row has no "path" key; the other
// keys are written even when empty.
void write(Writer& w, const TemplateListItem& v) {
  w.beginObject();
  w.field("id", v.ID);
  w.field("name", v.Name);
  w.field("description", v.Description, Emit::OmitEmpty);
  w.field("version", v.Version);
  w.field("language", v.Language);
  w.field("built_in", v.BuiltIn);
  w.field("active", v.Active);
  w.field("path", v.Path, Emit::OmitEmpty);
  w.field("error", v.Error, Emit::OmitEmpty);
  w.endObject();
}
}  // namespace json

const RE2& templateIDPattern() {
  static const RE2 re("[^a-zA-Z0-9_-]+");
  return re;
}

// For example, "dir/My plan!.json/" loses its last slash, is cut to "My plan!.json", then "My
// plan!", becomes "My_plan_" and ends as "My_plan". The suffix match is case-sensitive, so
// "a.JSON" gives "a_JSON".
std::string safeTemplateID(std::string_view raw) {
  std::string_view id = utf8::trimSpace(raw);
  // The last element of the path.
  auto isSep = [](char c) { return c == '/' || c == '\\'; };
  while (!id.empty() && isSep(id.back())) id.remove_suffix(1);
  const size_t sep = id.find_last_of("/\\");
  if (sep != std::string_view::npos) id = id.substr(sep + 1);
  if (id.ends_with(kJSONSuffix)) id.remove_suffix(kJSONSuffix.size());
  std::string out(id);
  RE2::GlobalReplace(&out, templateIDPattern(), "_");
  const size_t first = out.find_first_not_of("_-");
  // Nothing but "_" and "-" is left, as for a name written wholly in Cyrillic, which collapses to
  // a single "_". Callers treat the empty result as no usable id.
  if (first == std::string::npos) return {};
  const size_t last = out.find_last_not_of("_-");
  out = out.substr(first, last - first + 1);
  if (out.size() > kMaxIDLength) out.resize(kMaxIDLength);
  return out;
}

bool validAuditTemplate(const AuditTemplate& t) {
  return !utf8::isBlank(t.ID) && !utf8::isBlank(t.Name) && !t.Blocks.empty();
}

std::string auditTemplatesDir() { return kestrumConfigDir() + "/templates"; }

std::string activeTemplateID() {
  Result<std::string> text = readRegularFile(activeTemplatePath());
  if (!text.ok()) return std::string(kBuiltInTemplateID);
  std::string_view trimmed = utf8::trimSpace(text.value);
  // Compared before sanitising, so the built-in id is recognised whatever sanitising would make of
  // it.
  if (trimmed == kBuiltInTemplateID) return std::string(kBuiltInTemplateID);
  // Files written before ids were stored sanitised may hold the caller's form.
  std::string id = safeTemplateID(trimmed);
  return id.empty() ? std::string(kBuiltInTemplateID) : id;
}

Error setActiveTemplateID(std::string_view raw) {
  std::string_view trimmed = utf8::trimSpace(raw);
  std::string id(kBuiltInTemplateID);
  if (!trimmed.empty() && trimmed != kBuiltInTemplateID) {
    // Loading first keeps a missing, undecodable or invalid template from becoming active; on
    // failure the previous choice stays in the file.
    Result<AuditTemplate> loaded = loadUserAuditTemplate(trimmed);
    if (!loaded.ok()) return loaded.err;
    id = safeTemplateID(trimmed);
  }
  if (Error e = ensureTemplateFolders()) return e;
  return writeFileAtomically(activeTemplatePath(), id, kFileMode);
}

AuditTemplate activeAuditTemplate() {
  const std::string id = activeTemplateID();
  if (id != kBuiltInTemplateID) {
    Result<AuditTemplate> loaded = loadUserAuditTemplate(id);
    // A failed load leaves the active-template file alone, so the user's choice takes effect again
    // once its template loads.
    if (loaded.ok()) return std::move(loaded.value);
  }
  return defaultTechnicalAuditTemplate();
}

std::string buildReportText(const AuditReportView& report) {
  std::string text = renderAuditTemplate(activeAuditTemplate(), report);
  // Crawled text may carry bytes that are not UTF-8; the text file is UTF-8 like every other.
  if (!utf8::valid(text)) text = utf8::toValid(text);
  return text;
}

std::vector<TemplateListItem> listAuditTemplates() {
  const std::string active = activeTemplateID();
  std::vector<TemplateListItem> rows;
  const AuditTemplate builtIn = defaultTechnicalAuditTemplate();
  rows.push_back({builtIn.ID, builtIn.Name, builtIn.Description, builtIn.Version, builtIn.Language, true,
                  active == builtIn.ID, "", ""});

  (void)ensureTemplateFolders();
  const std::string dir = auditTemplatesDir();
  Result<std::vector<std::string>> names = listDirectoryNames(dir);
  // An unreadable folder still yields the built-in row, not an error.
  if (!names.ok()) return rows;
  for (const std::string& name : names.value) {
    if (!name.ends_with(kJSONSuffix)) continue;
    TemplateListItem row;
    // The file name serves as id until the document supplies its own, so a broken file can still
    // be identified in the list.
    row.ID = name.substr(0, name.size() - kJSONSuffix.size());
    row.Path = dir + "/" + name;
    Result<std::string> text = readRegularFile(row.Path);
    if (!text.ok()) {
      row.Error = text.err.text();
      rows.push_back(std::move(row));
      continue;
    }
    AuditTemplate t;
    // A decode error does not skip the row: it is listed with the error beside whatever names
    // could be read.
    if (Error e = decodeTemplate(text.value, t)) row.Error = e.text();
    if (!t.ID.empty()) row.ID = t.ID;
    row.Name = t.Name;
    row.Description = t.Description;
    row.Version = t.Version;
    row.Language = t.Language;
    row.Active = row.ID == active;
    rows.push_back(std::move(row));
  }
  return rows;
}

TemplateLookup getAuditTemplate(std::string_view id) {
  std::string_view trimmed = utf8::trimSpace(id);
  if (trimmed.empty() || trimmed == kBuiltInTemplateID) return {defaultTechnicalAuditTemplate(), true, {}};
  Result<AuditTemplate> loaded = loadUserAuditTemplate(id);
  // Callers must check err before using tmpl, as a failed load is passed on in the same struct.
  return {std::move(loaded.value), false, loaded.err};
}

Result<AuditTemplate> loadUserAuditTemplate(std::string_view rawID) {
  const std::string id = safeTemplateID(rawID);
  if (isBuiltInOrEmpty(id)) return errUserTemplateIDRequired;
  Result<std::string> text = readRegularFile(templatePath(id));
  if (!text.ok()) return text.err;
  AuditTemplate t;
  if (Error e = decodeTemplate(text.value, t)) return e;
  // A file that carries no id takes the one it was requested by, so only a blank name or missing
  // blocks can fail the validation below.
  if (utf8::isBlank(t.ID)) t.ID = id;
  if (!validAuditTemplate(t)) return errTemplateInvalid;
  return t;
}

Result<AuditTemplate> saveAuditTemplate(AuditTemplate t) {
  // Recorded before the id is filled in, because storeTemplate replaces an existing file only for
  // an id the caller chose.
  const bool generated = utf8::isBlank(t.ID);
  if (generated) t.ID = newTemplateID();
  return storeTemplate(std::move(t), generated);
}

Result<AuditTemplate> duplicateAuditTemplate(std::string_view id, std::string_view name) {
  TemplateLookup source = getAuditTemplate(id);
  if (source.err) return source.err;
  AuditTemplate copy;
  // A fresh id and the generated flag mean a copy never overwrites its source or another template.
  copy.ID = safeTemplateID(newTemplateID());
  std::string_view given = utf8::trimSpace(name);
  copy.Name = given.empty() ? utf8::trim(source.tmpl.Name) + " - копия" : std::string(given);
  copy.Description = "Пользовательская копия шаблона.";
  copy.Version = std::move(source.tmpl.Version);
  copy.Language = std::move(source.tmpl.Language);
  copy.GlobalStyles = std::move(source.tmpl.GlobalStyles);
  copy.Blocks = std::move(source.tmpl.Blocks);
  return storeTemplate(std::move(copy), true);
}

Error deleteAuditTemplate(std::string_view rawID) {
  const std::string id = safeTemplateID(rawID);
  if (isBuiltInOrEmpty(id)) return errBuiltInDelete;
  const std::string path = templatePath(id);
  // The file goes first, so a failed removal, including that of a template that does not exist,
  // leaves the active choice as it was.
  if (::unlink(path.c_str()) != 0) return osError("remove", path, errno);
  // The result can be ignored because activeAuditTemplate falls back to the built-in template when
  // the stored id no longer loads.
  if (activeTemplateID() == id) (void)setActiveTemplateID("");
  return {};
}

}  // namespace zv
