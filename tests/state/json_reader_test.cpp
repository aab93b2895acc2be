// The parser and the pull reader: documents, texts, numbers and hostile input.

#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "state/types_json.h"

using namespace zv;

// The library's own parser serves as the reference, so a new grammar case needs only its text
// added to the table and no expected value. Each text must be one the library accepts, since its
// parse throws on a bad one.
TEST(JsonReaderTest, ParsesDocumentsLikeTheStandardGrammar) {
  const char* docs[] = {
      "null", "true", " false ", "0", "-0", "12", "-9223372036854775808",
      "18446744073709551615", "1.5e3", "-2.25E-2", R"("")", R"("a\"\\\/\b\f\n\r\t")",
      R"("\u00e9\u20ac\ud83d\ude00")", "[]", "{}", R"([1,[2,[3,{}]],{"a":[]}])",
      R"({"b":1,"a":{"c":null},"b":2})", "\t\r\n[ 1 , 2 ]\n",
  };
  for (const char* d : docs) {
    nlohmann::json ours;
    Error err = json::parseJSON(d, ours);
    ASSERT_FALSE(err) << d << ": " << err.text();
    nlohmann::json want = nlohmann::json::parse(d);
    EXPECT_EQ(ours, want) << d;
    // The library's == compares numbers across kinds, so 1 equals 1.0; without this check an
    // integer read as a double would pass unnoticed.
    EXPECT_EQ(ours.type(), want.type()) << d;
  }
  // A number beyond the range of a double is valid JSON; it reads as null.
  nlohmann::json huge;
  // This text can't stand in the table above, because the library's parser throws an out-of-range
  // error on 1e400.
  ASSERT_FALSE(json::parseJSON("[1e400]", huge));
  EXPECT_EQ(huge, nlohmann::json::array({nullptr}));
}

TEST(JsonReaderTest, RefusesBrokenDocuments) {
  const char* bad[] = {
      "",      " ",      "{",       "}",        "[1,]",       R"({"a":1,})", R"({"a"})",
      "{1:2}", "01",     "1.",      ".5",       "-",          "1e",          "+1",
      "tru",   "nulls",  "[1 2]",   R"("abc)",  R"("\x")",    R"("\u12")",   "\"a\nb\"",
      "NaN",   "[1]]",   R"({"a":1}{)", "'a'",
  };
  for (const char* d : bad) {
    // The starting value is a marker: a failed parse must leave the caller's document as it was,
    // with no half-built value in it.
    nlohmann::json doc = "untouched";
    Error err = json::parseJSON(d, doc);
    EXPECT_TRUE(err) << d;
    EXPECT_EQ(doc, "untouched") << d;
    // A search backwards from position 0 can match only at position 0, so this asks whether the
    // message starts with the phrase.
    EXPECT_EQ(err.text().rfind("invalid JSON", 0), 0u) << err.text();
  }
}

TEST(JsonReaderTest, TextsAreReadTolerantly) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"\"a\xff" "b\"", "a\uFFFDb"},                  // invalid byte
      {"\"\xe2\x82\"", "\uFFFD\uFFFD"},               // cut sequence
      {R"("\ud800x")", "\uFFFDx"},                    // lone high surrogate
      {R"("\udc00")", "\uFFFD"},                      // lone low surrogate
      {R"("\ud800\u0041")", "\uFFFDA"},               // high surrogate without its pair
      {R"("\u003cb\u003e\u0026")", "<b>&"},
      {"\"Привет\"", "Привет"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_FALSE(json::readJSON(c.in, out)) << c.in;
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(JsonReaderTest, EveryCutOfARecordIsAnErrorNotACrash) {
  PageResult p;
  p.URL = "https://example.com/\xd0\xaf?a=<1>";
  p.Title = "t\u2028\"q\"";
  p.Outlinks = {"a", "b"};
  p.Readability = 1.5e-9;
  IssueRecord issue;
  issue.Evidence = {{"deep", {{"list", {1, 2.5, "x", nullptr, true}}}}};
  for (bool indent : {false, true}) {
    // The closing bracket is the last byte, so every shorter prefix is incomplete, even one that
    // ends right after a whole record.
    std::string text = "[" + json::toJSON(p, indent) + "," + json::toJSON(issue, indent) + "]";
    for (size_t n = 0; n < text.size(); ++n) {
      std::vector<PageResult> rows;
      // The view ends in the middle of a longer buffer with no terminator. A reader that ran past
      // its end would find the well-formed rest and succeed, which this assertion would catch.
      ASSERT_TRUE(json::readJSON(std::string_view(text).substr(0, n), rows)) << n;
      nlohmann::json doc;
      ASSERT_TRUE(json::parseJSON(std::string_view(text).substr(0, n), doc)) << n;
    }
  }
}

TEST(JsonReaderTest, DeepNestingIsRefusedAnywhere) {
  // Each step opens an object and an array, so the nesting is twice the argument: nested(1) is
  // {"k":[1]}, two levels deep.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += R"({"k":[)";
    s += "1";
    for (int i = 0; i < depth; ++i) s += "]}";
    return s;
  };
  nlohmann::json doc;
  EXPECT_FALSE(json::parseJSON(nested(json::kMaxDepth / 2), doc));  // 512 levels exactly
  // One more pair makes 514 levels, since this helper can't build an odd number.
  Error err = json::parseJSON(nested(json::kMaxDepth / 2 + 1), doc);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "invalid JSON: nested deeper than 512 levels");
  // Inside a record: an unknown key, a map field and a list field.
  for (std::string field : {"unknown", "evidence", "urls"}) {
    IssueRecord r;
    // Here 50000 pairs make 100000 levels. The limit has to hold for values that are skipped or
    // have the wrong type as well as for those that are stored, otherwise a recursive descent
    // could use up the stack.
    EXPECT_TRUE(json::readJSON(R"({"code":"c",")" + field + R"(":)" + nested(50000) + "}", r))
        << field;
  }
  std::string deepArrays(100000, '[');
  IssueRecord r;
  EXPECT_TRUE(json::readJSON(deepArrays, r));
}

// A record can be filled straight from the text or from a parsed document. The two ways must agree
// on every field, so a change to one reader needs the same change in the other.
TEST(JsonReaderTest, DocumentAndPullReadersAgree) {
  SiteInfo s;
  s.BaseURL = "https://e.com";
  s.SitemapDiscovery.Errors = {{"u", "fetch", "m"}};
  s.AllMeta = {{"a", "b"}};
  s.UniquePercent = 12.5;
  IssueRecord issue;
  issue.Code = "c";
  issue.Evidence = {{"n", 1}};
  // The third text gives null where a nested record is expected, and both ways have to treat it
  // alike.
  for (const std::string& text :
       {json::toJSON(s), json::toJSON(s, true), std::string(R"({"sitemap_discovery":null})")}) {
    SiteInfo pulled;
    ASSERT_FALSE(json::readJSON(text, pulled));
    nlohmann::json doc;
    ASSERT_FALSE(json::parseJSON(text, doc));
    SiteInfo fromDoc;
    json::fromJSON(doc, fromDoc);
    EXPECT_TRUE(pulled == fromDoc) << text;
  }
  std::string text = json::toJSON(std::vector<IssueRecord>{issue, issue});
  std::vector<IssueRecord> pulled;
  ASSERT_FALSE(json::readJSON(text, pulled));
  nlohmann::json doc;
  ASSERT_FALSE(json::parseJSON(text, doc));
  std::vector<IssueRecord> fromDoc;
  json::fromJSON(doc, fromDoc);
  EXPECT_EQ(pulled, fromDoc);
}

TEST(JsonReaderTest, PullReaderOverADocumentOfRecords) {
  // The shape of a crawl file: a few plain keys and large lists of records.
  std::vector<PageResult> rows(3);
  // The row between these two keeps its defaults, so an empty record must also survive the trip
  // and hold its place in the list.
  rows[0].URL = "a";
  rows[2].URL = "c";
  json::Writer w(true);
  w.beginObject();
  w.field("version", "5.1.2");
  w.key("internal");
  json::write(w, rows);
  w.field("logs", std::vector<std::string>{"x"});
  w.key("extra");
  w.value(nlohmann::json{{"ignored", {1, 2, 3}}});
  w.endObject();

  std::string version;
  std::vector<PageResult> internal;
  std::vector<std::string> logs;
  json::Reader r(w.str());
  // The callback gets a key while the reader stands at that key's value, and it must use up
  // exactly that value by reading or skipping it before it returns.
  EXPECT_TRUE(r.readObject([&](std::string_view key) {
    if (key == "version") {
      json::read(r, version);
    } else if (key == "internal") {
      json::read(r, internal);
    } else if (key == "logs") {
      json::read(r, logs);
    } else {
      // Without the skip the reader would still stand at the unknown value when it looks for the
      // next key.
      r.skip();
    }
  }));
  ASSERT_FALSE(r.finish());
  EXPECT_EQ(version, "5.1.2");
  EXPECT_EQ(internal, rows);
  EXPECT_EQ(logs, std::vector<std::string>{"x"});

  json::Reader notObject("[1]");
  // A value of another type is not a syntax error: readObject returns false without calling back,
  // and finish still finds a complete, valid document.
  EXPECT_FALSE(notObject.readObject([&](std::string_view) { FAIL(); }));
  EXPECT_FALSE(notObject.finish());
}

namespace {

// Reads a one-member document {"rows": <list>} with the parallel list reader, and the usual way.
template <class T>
std::pair<Error, std::vector<T>> readRowsInParallel(const std::string& list) {
  const std::string text = "{\"rows\": " + list + "}";
  std::vector<T> rows;
  json::Reader r(text);
  // The list is the value of a member, so it starts neither at offset 0 nor at depth 0. Offsets
  // and depth therefore have to be counted from the start of the whole text.
  r.readObject([&](std::string_view) { r.readListInParallel(rows); });
  return {r.finish(), rows};
}

template <class T>
std::pair<Error, std::vector<T>> readRowsAsUsual(const std::string& list) {
  const std::string text = "{\"rows\": " + list + "}";
  std::vector<T> rows;
  json::Reader r(text);
  // The wrapping is the same as in the parallel helper, so that error messages with offsets can be
  // compared as they are.
  r.readObject([&](std::string_view) { json::read(r, rows); });
  return {r.finish(), rows};
}

}  // namespace

TEST(JsonReaderTest, ParallelListReadingGivesTheSameRowsAndErrors) {
  // Long enough to be split; texts with quotes, escaped backslashes before quotes, brackets and
  // commas inside strings, non-object elements and unknown members.
  std::vector<LinkRecord> links(2000);
  for (size_t i = 0; i < links.size(); ++i) {
    links[i].Source = "https://e.com/" + std::to_string(i);
    // The second form ends in a backslash, written as two before the closing quote. A scan that
    // looks back only one byte would take that quote for an escaped one and lose track of where
    // strings end.
    links[i].Anchor = i % 3 == 0 ? "say \"hi\" [x], {y}" : "back\\slash\\";
    // The padding of 0 to 49 letters varies the element lengths, so split points land at different
    // places, and the tail looks like the end of an element while still inside a string.
    links[i].Text = std::string(i % 50, 'a') + "\\\"]},";
    links[i].Depth = static_cast<int64_t>(i);
  }
  const std::string text = json::toJSON(links, true);
  auto [err, rows] = readRowsInParallel<LinkRecord>(text);
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(rows, links);

  std::string mixed = text;
  // The insertion goes just before the closing bracket, which is the last byte of the text.
  mixed.insert(mixed.size() - 1, ", 7, \"text\", null, [1, {\"a\": \"]\"}], {\"unknown\": {\"x\": [1]}, \"depth\": 3}");
  auto parallelMixed = readRowsInParallel<LinkRecord>(mixed);
  auto usualMixed = readRowsAsUsual<LinkRecord>(mixed);
  ASSERT_FALSE(parallelMixed.first) << parallelMixed.first.text();
  EXPECT_EQ(parallelMixed.second, usualMixed.second);
  EXPECT_EQ(parallelMixed.second.back().Depth, 3);

  // Broken lists report the error of the usual reading, at the same offset.
  const size_t middle = text.find("\"depth\": 1000");
  ASSERT_NE(middle, std::string::npos);
  std::vector<std::string> broken = {
      std::string(text).replace(middle, 13, "\"depth\": 10x0"),  // bad number inside an element
      std::string(text).replace(middle, 13, "\"depth\":\n1000"),  // (valid) new line in the value
      std::string(text).insert(middle, "\x01"),                    // control byte outside a string
      std::string(text).replace(text.find("},", middle), 2, "}}"),  // bracket where a comma belongs
      std::string(text).replace(text.find("},", middle), 2, "} "),  // missing comma
      std::string(text).insert(text.find("\"anchor\": \"", middle) + 11, "\t"),  // tab inside a string
      text.substr(0, text.size() - 1),                             // unterminated list
      std::string(text).replace(text.find("\"source\""), 1, "'"),  // broken key
  };
  for (const std::string& list : broken) {
    auto parallel = readRowsInParallel<LinkRecord>(list);
    auto usual = readRowsAsUsual<LinkRecord>(list);
    EXPECT_EQ(parallel.first.text(), usual.first.text());
    // One of the variants is valid, and only there must the rows match. After an error the rows
    // read so far are not compared.
    if (!usual.first) {
      EXPECT_EQ(parallel.second, usual.second);
    }
  }

  // Elements nested up to the depth limit of the whole text, and one level past it.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  std::string list = "[";
  // The outer object and the list take two levels, so elements of 510 levels reach exactly 512. A
  // piece read on its own must start its count at those two levels.
  for (int i = 0; i < 600; ++i) list += (i ? ", " : "") + nested(json::kMaxDepth - 2);
  list += "]";
  EXPECT_FALSE(readRowsInParallel<LinkRecord>(list).first);
  list.insert(list.size() - 1, ", " + nested(json::kMaxDepth - 1));
  auto tooDeep = readRowsInParallel<LinkRecord>(list);
  EXPECT_EQ(tooDeep.first.text(), readRowsAsUsual<LinkRecord>(list).first.text());
  // Equal messages would also be found if both readings had wrongly succeeded, so the error itself
  // is checked too.
  EXPECT_TRUE(tooDeep.first);
}

namespace {

// One piece of the list, with the storage its views may point into. A deque keeps references to
// its elements valid while more are added at the end, which a vector of strings would not, so the
// two members have to live and move together.
struct ViewedLinks {
  std::vector<LinkRecordView> records;
  std::deque<std::string> spill;
};

// Copies the viewed texts into a record that owns them, so the rows stay valid after the pieces
// and the input text are gone.
LinkRecord fromView(const LinkRecordView& v) {
  LinkRecord l;
  l.Source = v.Source, l.SourceURL = v.SourceURL, l.Target = v.Target, l.TargetURL = v.TargetURL;
  l.NormalizedTarget = v.NormalizedTarget, l.Anchor = v.Anchor, l.ImageAlt = v.ImageAlt, l.Text = v.Text;
  l.Rel = v.Rel, l.Type = v.Type, l.LinkType = v.LinkType, l.SourceTitle = v.SourceTitle;
  l.Status = v.Status, l.SourceStatus = v.SourceStatus, l.TargetStatus = v.TargetStatus;
  l.Depth = v.Depth, l.SourceDepth = v.SourceDepth, l.TargetDepth = v.TargetDepth;
  l.IsInternal = v.IsInternal, l.Nofollow = v.Nofollow, l.Sponsored = v.Sponsored, l.UGC = v.UGC, l.FromJS = v.FromJS;
  return l;
}

// {"rows": <list>} read with the windowed list reader (windows of `window` bytes), the links as
// views; nullopt when the reader gives the list back to be read the usual way.
std::optional<std::vector<LinkRecord>> readRowsInWindows(const std::string& list, size_t window) {
  const std::string text = "{\"rows\": " + list + "}";
  std::vector<LinkRecord> rows;
  bool whole = true;
  size_t lastEnd = 0;
  json::Reader r(text);
  r.readObject([&](std::string_view) {
    whole = r.readListInWindows<ViewedLinks>(
        window, [](json::Reader& element, ViewedLinks& piece) { json::read(element, piece.records.emplace_back(), piece.spill); },
        [&](std::vector<ViewedLinks>& pieces, size_t end) {
          // Each call must report an end beyond the last one, so the reading moves forward even
          // with windows of one byte.
          EXPECT_GT(end, lastEnd);
          lastEnd = end;
          for (const ViewedLinks& piece : pieces) {
            for (const LinkRecordView& v : piece.records) rows.push_back(fromView(v));
          }
        });
    // A list that is given back has not been used up, so the callback still has to step over it.
    if (!whole) r.skip();
  });
  // Rows from windows delivered before the reader gave up are dropped here; a caller must not keep
  // such a partial result.
  if (!whole) return std::nullopt;
  EXPECT_FALSE(r.finish());
  return rows;
}

}  // namespace

TEST(JsonReaderTest, WindowedListReadingWithViewedTextsGivesTheUsualRecords) {
  // Texts with escapes, UTF-8, bytes that read as U+FFFD, brackets and commas; members of the
  // wrong type, repeated and unknown; elements that are no objects.
  std::string list = "[";
  for (int i = 0; i < 3000; ++i) {
    // At multiples of 7 the comma has no line break after it, so element boundaries can't be found
    // by looking for new lines.
    if (i) list += i % 7 ? ",\n  " : ",";
    const std::string n = std::to_string(i);
    switch (i % 5) {
      case 0: list += "{\"source\": \"https://e.com/" + n + "\", \"anchor\": \"caf\xc3\xa9 \\u0026 \\\"q\\\"\", \"depth\": " + n + "}"; break;
      case 1: list += "{\"source\": \"a\xff" "b\", \"target\": 7, \"status\": \"200\", \"is_internal\": true, \"x\": {\"y\": [\"]}\"]}}"; break;
      case 2: list += "{\"rel\": \"one\", \"rel\": \"two\", \"ugc\": 1, \"depth\": 1.5, \"source_status\": 99999999999999999999}"; break;
      case 3: list += i % 2 ? "7" : "[1, {\"a\": \"]\"}]"; break;
      default: list += "{\"text\": \"back\\\\slash\\\\\", \"source_title\": \"\\ud800 lone\", \"from_js\": true, \"type\": null}"; break;
    }
  }
  list += "]";
  const std::vector<LinkRecord> usual = readRowsAsUsual<LinkRecord>(list).second;
  // The count shows that elements which are not objects still yield one record each.
  ASSERT_EQ(usual.size(), 3000u);
  // The sizes run from less than one element to more than the whole list, so elements cross window
  // edges in some runs and never in the last.
  for (size_t window : {size_t{1}, size_t{200}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE(window);
    std::optional<std::vector<LinkRecord>> rows = readRowsInWindows(list, window);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, usual);
  }
  EXPECT_EQ(readRowsInWindows("[]", 64), std::vector<LinkRecord>{});

  // A piece whose first element is guessed inside a text, and broken lists, are given back.
  std::string inText = "[";
  std::string fakes;
  // Each "}, {" looks like a boundary between elements but lies inside a string, and these make up
  // 80 of the 94 bytes of an element, so a guessed split is very likely to hit one.
  for (int k = 0; k < 20; ++k) fakes += "}, {";
  for (int i = 0; i < 400; ++i) inText += std::string(i ? "," : "") + "{\"anchor\": \"" + fakes + "\"}";
  inText += "]";
  // This list is valid JSON, so nullopt means only that the windowed way did not work out, not
  // that the text is broken.
  EXPECT_FALSE(readRowsInWindows(inText, 1 << 20).has_value());
  const size_t middle = list.find("\"depth\": 1000");
  for (const std::string& broken : {std::string(list).replace(middle, 13, "\"depth\": 10x0"), list.substr(0, list.size() - 1),
                                    std::string(list).insert(middle, "\x01"), std::string(list).insert(list.size() - 1, ",")}) {
    // With windows of 4096 bytes the damage lies well past the first one, so the list is refused
    // even after earlier windows were handed over.
    EXPECT_FALSE(readRowsInWindows(broken, 4096).has_value());
  }
}
