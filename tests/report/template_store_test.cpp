// The user's template store, in a configuration folder of its own.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/json.h"
#include "report/template_render.h"
#include "report/template_store.h"
#include "report_fixture.h"
#include "support/config_home.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// Gives a template whose single block is switched on and has no condition to fail, so a rendered
// report is just the body with a line break. Version and language stay empty for the store to fill
// in.
AuditTemplate smallTemplate(std::string id, std::string name, std::string body = "Текст") {
  AuditTemplate t;
  t.ID = std::move(id);
  t.Name = std::move(name);
  TemplateBlock b;
  b.ID = "note";
  b.Type = "static_text";
  b.Enabled = true;
  b.ShowWhen = "always";
  b.Body = std::move(body);
  t.Blocks.push_back(b);
  return t;
}

class TemplateStore : public testing_support::ConfigHomeTest {
 protected:
  // The file mask is fixed so that the permission checks do not depend on the shell that starts
  // the tests. The base class goes first, because it prepares the folder the tests work in.
  void SetUp() override {
    ConfigHomeTest::SetUp();
    oldMask_ = ::umask(022);
  }
  // The mask belongs to the whole process, so it must be put back or later tests would run with
  // this one. The steps undo SetUp in reverse order.
  void TearDown() override {
    ::umask(oldMask_);
    ConfigHomeTest::TearDown();
  }
  // The folder names are written out here and not asked from the store, so moving the files to
  // another place makes these tests fail.
  fs::path configDir() const { return rootPath() / "ZerurIVU"; }
  fs::path templatesDir() const { return configDir() / "templates"; }
  // Lists everything in the folder and not just templates, so a leftover temporary file or a copy
  // set aside shows up too. The folder must exist, since the iterator throws otherwise.
  std::vector<std::string> fileNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(templatesDir())) names.push_back(e.path().filename().string());
    // A directory is read in no fixed order, so the names are sorted before tests compare them.
    std::sort(names.begin(), names.end());
    return names;
  }

  mode_t oldMask_ = 022;
};

TEST(TemplateIDs, SafeForms) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only the part after the last slash of either kind counts, one lower-case ".json" is cut off,
  // each run of other characters becomes one underscore, and underscores and hyphens at the ends
  // go. "../My Report!.json" thus becomes "My Report!", then "My_Report_", then "My_Report".
  // "x.json.json" loses one ending and its remaining dot. Cyrillic letters are not kept, so an id
  // made of nothing else ends up empty.
  const Case cases[] = {
      {"../My Report!.json", "My_Report"},
      {"  my-report  ", "my-report"},
      {"/etc/x", "x"},
      {"..\\..\\y", "y"},
      {"a/b/", "b"},
      {".json", ""},
      {"x.json.json", "x_json"},
      {"x.JSON", "x_JSON"},
      {"_-_", ""},
      {"", ""},
      {"..", ""},
      {"Отчёт 2026", "2026"},
      {"шаблон", ""},
      {"a  b\tc", "a_b_c"},
      {"technical_audit_default", "technical_audit_default"},
  };
  for (const Case& c : cases) EXPECT_EQ(safeTemplateID(c.in), c.out) << c.in;
  // The result is cut to 80 characters, which also bounds the file name made from it.
  EXPECT_EQ(safeTemplateID(std::string(100, 'a')), std::string(80, 'a'));
}

TEST_F(TemplateStore, SaveStoresTheSanitisedIDWithDefaults) {
  AuditTemplate t = smallTemplate("../My Report!.json", "  ");
  t.Blocks.clear();
  // Only the block is taken from the helper's template. Its body holds the three characters whose
  // escaped form is checked in the file.
  t.Blocks.push_back(smallTemplate("", "", "<b>&</b>").Blocks[0]);
  Result<AuditTemplate> saved = saveAuditTemplate(t);
  ASSERT_TRUE(saved.ok()) << saved.err.text();
  EXPECT_EQ(saved.value.ID, "My_Report");
  EXPECT_EQ(saved.value.Name, "Новый шаблон");
  EXPECT_EQ(saved.value.Version, "1.0");
  EXPECT_EQ(saved.value.Language, "ru");
  EXPECT_EQ(fileNames(), std::vector<std::string>{"My_Report.json"});
  const std::string file = readFile(templatesDir() / "My_Report.json");
  // The returned template and the file must agree exactly, so a caller can show the result of a
  // save without reading the file again.
  EXPECT_EQ(file, json::toJSON(saved.value, true));
  EXPECT_NE(file.find("\\u003cb\\u003e\\u0026\\u003c/b\\u003e"), std::string::npos);
  // With the mask of 022 set in SetUp, files are writable by the owner and readable by others, and
  // the folder can be entered by all.
  EXPECT_EQ(permBits(templatesDir() / "My_Report.json"), 0644);
  EXPECT_EQ(permBits(templatesDir()), 0755);

  Result<AuditTemplate> loaded = loadUserAuditTemplate("My_Report");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value, saved.value);

  // A template without blocks gets the built-in template's blocks.
  Result<AuditTemplate> bare = saveAuditTemplate(AuditTemplate{"bare", "Пустой", "", "", "", nullptr, {}});
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare.value.Blocks, defaultTechnicalAuditTemplate().Blocks);
  EXPECT_EQ(loadUserAuditTemplate("bare").value, bare.value);  // every block field read back

  // Ids that are paths never leave the templates folder.
  ASSERT_TRUE(saveAuditTemplate(smallTemplate("/etc/x", "X")).ok());
  ASSERT_TRUE(saveAuditTemplate(smallTemplate("..\\..\\y", "Y")).ok());
  // Capital letters sort before small ones in a byte comparison, which puts My_Report first.
  EXPECT_EQ(fileNames(), (std::vector<std::string>{"My_Report.json", "bare.json", "x.json", "y.json"}));
  // Followed literally, the id would climb two folders from templates and end exactly at this
  // path.
  EXPECT_FALSE(fs::exists(rootPath() / "y.json"));
}

TEST_F(TemplateStore, BuiltInIDsAreRefused) {
  // Two ids name the built-in template, one of them with spaces and a file ending. The other three
  // have nothing left after cleaning and are treated as the built-in one as well.
  for (const char* id : {"technical_audit_default", " technical_audit_default.json ", "_-_", ".json", "/"}) {
    Result<AuditTemplate> saved = saveAuditTemplate(smallTemplate(id, "X"));
    EXPECT_TRUE(saved.err.is(errBuiltInOverwrite)) << id;
    EXPECT_EQ(saved.err.text(), "built-in template cannot be overwritten");
    EXPECT_TRUE(deleteAuditTemplate(id).is(errBuiltInDelete)) << id;
    EXPECT_EQ(deleteAuditTemplate(id).text(), "built-in template cannot be deleted");
    // Loading by this function is for user files alone, so the same ids give an error here, while
    // getAuditTemplate returns the built-in template.
    EXPECT_EQ(loadUserAuditTemplate(id).err.text(), "user template id required");
  }
  // A blank id is a valid request for the built-in template, so the lookup succeeds.
  TemplateLookup builtIn = getAuditTemplate(" ");
  EXPECT_TRUE(builtIn.builtIn);
  EXPECT_EQ(builtIn.tmpl, defaultTechnicalAuditTemplate());
  EXPECT_TRUE(getAuditTemplate("technical_audit_default").builtIn);
  // The refused saves must not leave a file behind.
  EXPECT_FALSE(fs::exists(templatesDir() / "technical_audit_default.json"));
}

TEST_F(TemplateStore, ListGetAndBrokenFiles) {
  // Saved in reverse order, so that the sorted list below cannot come from the order of creation.
  ASSERT_TRUE(saveAuditTemplate(smallTemplate("b_second", "Второй")).ok());
  ASSERT_TRUE(saveAuditTemplate(smallTemplate("a_first", "Первый")).ok());
  // The text is cut off in the middle of the JSON, so it cannot be decoded at all.
  writeFile(templatesDir() / "broken.json", "{\"id\": \"broken\", \"name\": ");
  // This one decodes, but its list of blocks is empty. The list shows it without an error, while
  // opening it is refused.
  writeFile(templatesDir() / "invalid.json", "{\"name\": \"Без блоков\", \"blocks\": []}");
  writeFile(templatesDir() / "notes.txt", "ignored");
  // The link points to a proper template outside the folder, so an error can only come from its
  // being a link.
  writeFile(rootPath() / "outside.json", json::toJSON(smallTemplate("outside", "Снаружи"), true));
  fs::create_symlink(rootPath() / "outside.json", templatesDir() / "linked.json");

  std::vector<TemplateListItem> rows = listAuditTemplates();
  // The six rows are the built-in template followed by a_first, b_second, broken, invalid and
  // linked. The text file is not among them. The test stops on another number because the rows are
  // read by index below.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].ID, "technical_audit_default");
  EXPECT_TRUE(rows[0].BuiltIn);
  EXPECT_TRUE(rows[0].Active);
  EXPECT_EQ(rows[0].Path, "");
  EXPECT_EQ(rows[1].ID, "a_first");
  EXPECT_EQ(rows[1].Name, "Первый");
  EXPECT_EQ(rows[1].Path, (templatesDir() / "a_first.json").string());
  EXPECT_EQ(rows[2].ID, "b_second");
  EXPECT_EQ(rows[3].ID, "broken");
  EXPECT_NE(rows[3].Error, "");
  EXPECT_EQ(rows[4].ID, "invalid");  // listed although not valid
  EXPECT_EQ(rows[4].Name, "Без блоков");
  EXPECT_EQ(rows[4].Error, "");
  EXPECT_EQ(rows[5].ID, "linked");  // a link is listed, never followed
  EXPECT_EQ(rows[5].Name, "");
  EXPECT_NE(rows[5].Error.find("not a regular file"), std::string::npos) << rows[5].Error;
  // The keys for path and error are left out when they are empty, so the built-in row has neither.
  EXPECT_EQ(json::toJSON(rows[0]),
            "{\"id\":\"technical_audit_default\",\"name\":\"Технический аудит сайта\",\"description\":\"Дефолтный "
            "шаблон технического SEO-аудита ZerurIVU 5.1.2.\",\"version\":\"1.0\",\"language\":\"ru\","
            "\"built_in\":true,\"active\":true}");

  // Opening a broken template gives the same message as its row in the list.
  EXPECT_EQ(getAuditTemplate("broken").err.text(), rows[3].Error);
  EXPECT_TRUE(getAuditTemplate("invalid").err.is(errTemplateInvalid));
  EXPECT_NE(getAuditTemplate("linked").err.text().find("not a regular file"), std::string::npos);
  EXPECT_NE(getAuditTemplate("nothing").err.text().find("no such file or directory"), std::string::npos);
  // The id is cleaned here too, so a file name with its ending finds the template.
  TemplateLookup first = getAuditTemplate("a_first.json");
  ASSERT_FALSE(first.err);
  EXPECT_FALSE(first.builtIn);
  EXPECT_EQ(first.tmpl.Name, "Первый");
  // A file without an id takes its file name's.
  writeFile(templatesDir() / "no_id.json", json::toJSON(smallTemplate("", "Без id"), true));
  EXPECT_EQ(getAuditTemplate("no_id").tmpl.ID, "no_id");
}

TEST_F(TemplateStore, ActiveTemplate) {
  // With no file naming the active template, the built-in one is active.
  EXPECT_EQ(activeTemplateID(), "technical_audit_default");
  ASSERT_TRUE(saveAuditTemplate(smallTemplate("My Report", "Мой", "Мой отчёт {{site_url}}")).ok());
  // An id is stored only if its template can be loaded, so a failed call leaves the active
  // template as it was.
  EXPECT_TRUE(setActiveTemplateID("missing"));  // must load
  EXPECT_NE(setActiveTemplateID("missing").text().find("no such file or directory"), std::string::npos);
  EXPECT_EQ(activeTemplateID(), "technical_audit_default");

  // The caller's form is stored sanitised, so the list marks the row.
  ASSERT_FALSE(setActiveTemplateID("  My Report "));
  // The file holds just the cleaned id, without a line break.
  EXPECT_EQ(readFile(configDir() / "active_template.txt"), "My_Report");
  EXPECT_EQ(permBits(configDir() / "active_template.txt"), 0644);
  EXPECT_EQ(activeTemplateID(), "My_Report");
  std::vector<TemplateListItem> rows = listAuditTemplates();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].Active);
  EXPECT_TRUE(rows[1].Active);
  EXPECT_EQ(activeAuditTemplate().ID, "My_Report");
  // This goes the whole way from the stored id over the template file to the rendered text with
  // its variable replaced.
  EXPECT_EQ(buildReportText(testing::cleanReport()), "Мой отчёт https://clean.example.ru/\n");

  // The built-in id itself, and a blank id, make the built-in template active.
  ASSERT_FALSE(setActiveTemplateID("technical_audit_default"));
  EXPECT_EQ(activeTemplateID(), "technical_audit_default");
  // A user template is made active first, so the blank id below has something to replace.
  ASSERT_FALSE(setActiveTemplateID("My_Report"));
  ASSERT_FALSE(setActiveTemplateID("   "));
  EXPECT_EQ(readFile(configDir() / "active_template.txt"), "technical_audit_default");

  // Deleting the active template makes the built-in one active; a second delete fails.
  ASSERT_FALSE(setActiveTemplateID("My_Report"));
  // An Error counts as false when nothing went wrong, so this expects success. The id is cleaned
  // before the file is looked for.
  EXPECT_FALSE(deleteAuditTemplate("My Report"));
  // If the deleted id stayed active, the setting would name a file that no longer exists.
  EXPECT_EQ(activeTemplateID(), "technical_audit_default");
  Error again = deleteAuditTemplate("My_Report");
  EXPECT_NE(again.text().find("remove "), std::string::npos);
  EXPECT_NE(again.text().find("no such file or directory"), std::string::npos);

  // An active-template file naming a missing template: the built-in template for reports, no
  // row active.
  writeFile(configDir() / "active_template.txt", "  gone\n");
  // Reading the active id trims it but does not check that the template exists. The fallback to
  // the built-in one happens when the template is loaded for a report.
  EXPECT_EQ(activeTemplateID(), "gone");
  EXPECT_EQ(activeAuditTemplate(), defaultTechnicalAuditTemplate());
  for (const TemplateListItem& row : listAuditTemplates()) EXPECT_FALSE(row.Active) << row.ID;
  EXPECT_EQ(buildReportText(testing::cleanReport()),
            renderAuditTemplate(defaultTechnicalAuditTemplate(), testing::cleanReport()));
  // A file with nothing but white space counts as no choice at all.
  writeFile(configDir() / "active_template.txt", " \n ");
  EXPECT_EQ(activeTemplateID(), "technical_audit_default");
}

// A hand-edited file whose values have the wrong type is not read as zeros (a block that says
// "enabled": "yes" would vanish from the report): it is listed with its error, opening it gives
// the error, and while it is the active template reports use the built-in one.
TEST_F(TemplateStore, AWrongTypedValueIsAnErrorNeverASilentDefault) {
  struct Case {
    const char* file;
    const char* edit;  // replaces the first block's "enabled": true
    const char* error;
  };
  // Each message gives the path to the value, the type expected and the type found. For 1.5 the
  // found type is a number, because it is refused for not being whole.
  const Case cases[] = {
      {"yes", "\"enabled\": \"yes\"", "blocks[0].enabled: expected true or false, found a text"},
      {"rows", "\"enabled\": true, \"max_rows\": \"10\"", "blocks[0].max_rows: expected a whole number, found a text"},
      {"order", "\"enabled\": true, \"sort_order\": 1.5", "blocks[0].sort_order: expected a whole number, found a number"},
      {"cols", "\"enabled\": true, \"columns\": \"url\"", "blocks[0].columns: expected a list, found a text"},
      {"style", "\"enabled\": true, \"style\": [1]", "blocks[0].style: expected an object, found a list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The indented form is needed here, as it puts a space after the colon and the search below
    // relies on it.
    std::string text = json::toJSON(smallTemplate(c.file, "Ручная правка", "Мой блок"), true);
    const std::string enabled = "\"enabled\": true";
    // Without this stop, replace would throw when the text is not found, and the cause would be
    // harder to see.
    ASSERT_NE(text.find(enabled), std::string::npos) << text;
    text.replace(text.find(enabled), enabled.size(), c.edit);
    const fs::path path = templatesDir() / (std::string(c.file) + ".json");
    writeFile(path, text);

    // Without this flag the loop would pass unnoticed if the template were missing from the list.
    bool listed = false;
    for (const TemplateListItem& row : listAuditTemplates()) {
      if (row.ID != c.file) continue;
      listed = true;
      EXPECT_EQ(row.Error, c.error);
      EXPECT_EQ(row.Name, "Ручная правка") << "the row still shows what the file names";
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(getAuditTemplate(c.file).err.text(), c.error);
    // Activating the template is refused with the same error, so the next line writes the setting
    // by hand to reach the fallback.
    EXPECT_EQ(setActiveTemplateID(c.file).text(), c.error);
    writeFile(configDir() / "active_template.txt", c.file);
    EXPECT_EQ(activeAuditTemplate(), defaultTechnicalAuditTemplate());
    EXPECT_EQ(buildReportText(testing::cleanReport()),
              renderAuditTemplate(defaultTechnicalAuditTemplate(), testing::cleanReport()));
    EXPECT_EQ(readFile(path), text) << "the file is left as it was";
  }
  // null and missing keys still read as empty values.
  std::string text = json::toJSON(smallTemplate("nulls", "С null", "Текст"), true);
  // Replacing zero characters inserts the two null keys in front of "blocks" and changes nothing
  // else.
  text.replace(text.find("\"blocks\""), 0, "\"description\": null, \"global_styles\": null, ");
  writeFile(templatesDir() / "nulls.json", text);
  TemplateLookup nulls = getAuditTemplate("nulls");
  EXPECT_FALSE(nulls.err) << nulls.err.text();
}

TEST_F(TemplateStore, Duplicates) {
  // A blank name is replaced by the original's name with a suffix, and the name must not come out
  // as spaces.
  Result<AuditTemplate> copy = duplicateAuditTemplate("technical_audit_default", "  ");
  ASSERT_TRUE(copy.ok()) << copy.err.text();
  EXPECT_EQ(copy.value.Name, "Технический аудит сайта - копия");
  EXPECT_EQ(copy.value.Description, "Пользовательская копия шаблона.");
  EXPECT_EQ(copy.value.Blocks, defaultTechnicalAuditTemplate().Blocks);
  EXPECT_EQ(copy.value.GlobalStyles, defaultTechnicalAuditTemplate().GlobalStyles);
  // Searching backwards from position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(copy.value.ID.rfind("template_", 0), 0u) << copy.value.ID;
  // The id contains the time of the copy, so only its length is compared with a sample of the same
  // form.
  EXPECT_EQ(copy.value.ID.size(), std::string("template_20260314_090507").size()) << copy.value.ID;

  // The second copy may fall in the same second as the first, so the time alone cannot keep the
  // two ids apart.
  Result<AuditTemplate> named = duplicateAuditTemplate(copy.value.ID, "  Мой вариант ");
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named.value.Name, "Мой вариант");
  EXPECT_NE(named.value.ID, copy.value.ID);
  EXPECT_TRUE(fs::exists(templatesDir() / (named.value.ID + ".json")));
  EXPECT_NE(duplicateAuditTemplate("nothing", "").err.text().find("no such file"), std::string::npos);
}

TEST_F(TemplateStore, CorruptFileIsKeptAsideOnASaveOverIt) {
  ASSERT_TRUE(saveAuditTemplate(smallTemplate("keep", "Первый")).ok());
  // The text breaks off inside a name, like a file that was only partly written.
  const std::string corrupt = "{\"id\": \"keep\", \"name\": \"Полови";
  writeFile(templatesDir() / "keep.json", corrupt);
  Result<AuditTemplate> saved = saveAuditTemplate(smallTemplate("keep", "Второй"));
  ASSERT_TRUE(saved.ok()) << saved.err.text();
  std::vector<std::string> names = fileNames();
  // One name is the new template and the other the damaged file. The number is checked first
  // because both are read by index.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "keep.json");
  // Only the start of the name is compared, since the rest varies.
  EXPECT_EQ(names[1].rfind("keep.json.corrupt-", 0), 0u) << names[1];
  // The damaged bytes are kept unchanged, so whatever the user can still read in them is not lost
  // to the save.
  EXPECT_EQ(readFile(templatesDir() / names[1]), corrupt);
  // The two rows are the built-in template and "keep".
  EXPECT_EQ(listAuditTemplates().size(), 2u);  // the kept bytes are not listed
  // A save over a file that decodes keeps nothing aside.
  ASSERT_TRUE(saveAuditTemplate(smallTemplate("keep", "Третий")).ok());
  EXPECT_EQ(fileNames().size(), 2u);
  EXPECT_EQ(getAuditTemplate("keep").tmpl.Name, "Третий");
}

TEST_F(TemplateStore, SavesWithoutIDInOneSecondGetTheirOwnFiles) {
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start and each thread writes its own element,
  // so no lock is needed and nothing moves in memory.
  std::vector<std::string> ids(8);
  for (int i = 0; i < 8; ++i) {
    // The number is captured by value because the loop goes on changing i while the threads run.
    threads.emplace_back([&ids, i] {
      Result<AuditTemplate> saved = saveAuditTemplate(smallTemplate("", "Шаблон " + std::to_string(i)));
      // A failed save leaves the entry empty, which the check for an empty id below turns into a
      // failure.
      if (saved.ok()) ids[i] = saved.value.ID;
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), 8u);
  EXPECT_EQ(distinct.count(""), 0u);
  EXPECT_EQ(fileNames().size(), 8u);
  // Reading the names back shows that each file still holds its own template. Eight different ids
  // alone would not prove that.
  std::set<std::string> names;
  for (const std::string& id : ids) names.insert(getAuditTemplate(id).tmpl.Name);
  EXPECT_EQ(names.size(), 8u);
}

TEST_F(TemplateStore, OverlappingSavesOfOneIDNeverMixTwoWrites) {
  std::vector<std::string> bodies;
  // Each body repeats one letter and has its own length, from 20000 to 26979 characters. A text
  // mixed from two writes or cut short therefore equals none of them.
  for (int i = 0; i < 8; ++i) bodies.push_back(std::string(20000 + i * 997, static_cast<char>('a' + i)));
  // The file must exist before the readers start, or their first lookups would fail and count as
  // bad reads.
  ASSERT_TRUE(saveAuditTemplate(smallTemplate("shared", "Общий", bodies[0])).ok());
  std::atomic<bool> done{false};
  std::atomic<int> badReads{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        TemplateLookup got = getAuditTemplate("shared");
        reads++;
        // The error is tested first, so the first block is not touched when the lookup failed.
        // at() would throw in that case, and an exception leaving a thread ends the program.
        if (got.err || std::find(bodies.begin(), bodies.end(), got.tmpl.Blocks.at(0).Body) == bodies.end()) {
          badReads++;
        }
        // Listing decodes the files too, so a half-written one would appear here as a row with an
        // error.
        for (const TemplateListItem& row : listAuditTemplates()) {
          if (!row.Error.empty()) badReads++;
        }
      }
    });
  }
  // Eight writers with 20 saves each replace the same file 160 times while it is being read.
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) EXPECT_TRUE(saveAuditTemplate(smallTemplate("shared", "Общий", bodies[i])).ok());
    });
  }
  // The order matters: the readers loop until done is set, so they must be joined last, and
  // setting it before the writers finish would end the reading too early.
  for (auto& t : writers) t.join();
  done = true;
  for (auto& t : readers) t.join();
  // With no reads at all, the check for bad reads would pass without having tested anything.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(badReads.load(), 0);
  EXPECT_EQ(fileNames(), std::vector<std::string>{"shared.json"});  // no temporary file left
}

}  // namespace
}  // namespace zv
