// Texts and lists of texts kept deflated: the same text comes back whole and in part, packed
// and plain values compare by their text, and rows write the same JSON bytes either way.

#include <gtest/gtest.h>

#include <random>

#include "base/packed_text.h"
#include "base/strfmt.h"
#include "base/utf8.h"
#include "state/types_json.h"

using namespace zv;

namespace {

std::string repeatTo(const std::string& unit, size_t n) {
  std::string out;
  while (out.size() < n) out += unit;
  out.resize(n);
  return out;
}

std::string randomBytes(size_t n) {
  std::mt19937 rng(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xff);
  return out;
}

// Markup of random words: compressible, but with no period that a short window would catch,
// so a large text spans several compressed blocks.
std::string randomMarkup(size_t n) {
  static const char* words[] = {"страница", "каталог", "price", "item", "<a href=\"/p/", "\">", "</a>", "<li>",
                                "</li>\n", "доставка", "₽", "42", "&amp;", "\xff", "цена"};
  std::mt19937 rng(11);
  std::string out;
  while (out.size() < n) {
    out += words[rng() % std::size(words)];
    out += static_cast<char>('a' + rng() % 26);
    out += ' ';
  }
  out.resize(n);
  return out;
}

struct Case {
  const char* name;
  std::string text;
  bool packs;  // whether pack() keeps it deflated
};

std::vector<Case> cases() {
  return {
      {"empty", "", false},
      {"short", "<p>short</p>", false},
      {"html of 8000 bytes",
       repeatTo("<div class=\"item\"><a href=\"/catalog/item\">Товар</a> <span>12 345 ₽</span></div>\n", 8000), true},
      {"cyrillic", repeatTo("Съешь же ещё этих мягких французских булок, да выпей чаю. ", 3000), true},
      {"invalid utf-8", repeatTo("ok \xff\xfe\xc3 \xe2\x82 \xf0\x9f\x98 tail ", 2000), true},
      {"incompressible", randomBytes(4000), false},
      {"nul bytes", repeatTo(std::string("a\0b\0\0c", 6), 1000), true},
      {"large markup over several blocks", randomMarkup(700 * 1024), true},
      {"one byte under the packing minimum", std::string(PackedText::kMinPackBytes - 1, 'a'), false},
      {"at the packing minimum", std::string(PackedText::kMinPackBytes, 'a'), true},
  };
}

// The dictionaries the cases are also packed against: markup like theirs, the bytes that the
// incompressible case begins with (which then packs), and unrelated text.
std::vector<std::pair<std::string, std::shared_ptr<const PackDictionary>>> dictionaries() {
  return {
      {"no dictionary", nullptr},
      {"markup", PackDictionary::make(repeatTo("<div class=\"item\"><a href=\"/catalog/", 3000) + randomMarkup(5000))},
      {"the random bytes", PackDictionary::make(randomBytes(2000))},
      {"unrelated", PackDictionary::make(repeatTo("Lorem ipsum dolor sit amet. ", 2000))},
  };
}

TEST(PackedText, RoundTripWholeAndInPart) {
  for (const auto& [dictName, dict] : dictionaries()) {
    ASSERT_TRUE(dict || dictName == "no dictionary") << dictName;
    for (const Case& c : cases()) {
      SCOPED_TRACE(dictName + ": " + c.name);
      PackedText t = c.text;
      EXPECT_FALSE(t.packed());
      const bool packs = t.pack(dict);
      if (!dict) {
        EXPECT_EQ(packs, c.packs);
      }
      EXPECT_EQ(t.packed(), packs);
      if (packs) {
        EXPECT_LT(t.storedBytes(), c.text.size());
      }
      EXPECT_EQ(t.size(), c.text.size());
      EXPECT_EQ(t.empty(), c.text.empty());
      EXPECT_EQ(t.str(), c.text);
      std::string scratch;
      EXPECT_EQ(t.view(scratch), c.text);
      // Starts of every length class, the edges of a compressed block (128 KiB) included.
      for (size_t n : {size_t{0}, size_t{1}, size_t{100}, size_t{2048}, size_t{131071}, size_t{131072},
                       size_t{131073}, c.text.size() / 2, c.text.size() - std::min<size_t>(c.text.size(), 1),
                       c.text.size(), c.text.size() + 10}) {
        EXPECT_EQ(t.view(scratch, n), c.text.substr(0, n)) << n;
      }
      EXPECT_TRUE(t.pack(dict) == packs);  // packing again changes nothing
      EXPECT_EQ(t.str(), c.text);
      EXPECT_EQ(t, PackedText(c.text));
    }
  }
  // Random bytes pack only against a dictionary that holds them.
  PackedText random = randomBytes(4000);
  EXPECT_TRUE(random.pack(dictionaries()[2].second));
}

// A page packed against another page of its site keeps far fewer bytes; values packed against
// different dictionaries, or none, compare by their texts; and reads of texts packed with and
// without a dictionary, in turn on one thread, each come back whole (no read uses the
// dictionary of the one before).
TEST(PackedText, PackedAgainstADictionary) {
  auto page = [](int i) {
    return repeatTo("<html><head><title>Shop</title><link rel=\"stylesheet\" href=\"/s.css\"></head><body><nav>", 600) +
           randomMarkup(2000 + i) + "<footer>" + strf("page %d", i) + "</footer>";
  };
  const std::string first = page(0), second = page(1);
  const auto dict = PackDictionary::make(first);
  ASSERT_TRUE(dict);
  EXPECT_FALSE(PackDictionary::make(std::string(PackedText::kMinPackBytes - 1, 'a')));
  PackedText alone = second, against = second, againstOther = second;
  ASSERT_TRUE(alone.pack());
  ASSERT_TRUE(against.pack(dict));
  ASSERT_TRUE(againstOther.pack(PackDictionary::make(page(7))));
  PackedText after = second;  // packed alone on the thread that packed the others
  ASSERT_TRUE(after.pack());
  EXPECT_EQ(after.str(), second);
  EXPECT_LT(against.storedBytes() * 2, alone.storedBytes());
  EXPECT_EQ(against, alone);
  EXPECT_EQ(against, againstOther);
  EXPECT_EQ(against, second);
  EXPECT_NE(against, PackedText(first));

  const PackedText copy = against;
  PackedText moved = copy;
  const PackedText movedTo = std::move(moved);
  std::string s1, s2;
  for (size_t n : {size_t{10}, second.size(), size_t{700}, second.size() + 1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(alone.view(s1, n), second.substr(0, n));
    EXPECT_EQ(copy.view(s2, n), second.substr(0, n));
    EXPECT_EQ(alone.str(), second);
    EXPECT_EQ(movedTo.view(s1, n / 2), second.substr(0, n / 2));
    EXPECT_EQ(againstOther.str(), second);
  }
  // A text assigned over a packed one is plain and owes nothing to the dictionary.
  PackedText reused = against;
  reused = std::string("plain");
  EXPECT_FALSE(reused.packed());
  EXPECT_EQ(reused, "plain");
}

// Reads of the start of one text between reads of another on the same thread: no read takes up
// where an earlier one stopped.
TEST(PackedText, InterleavedPartialReads) {
  const std::string a = randomMarkup(300 * 1024), b = repeatTo("Съешь же ещё этих мягких булок. ", 5000);
  PackedText pa = a, pb = b;
  ASSERT_TRUE(pa.pack());
  ASSERT_TRUE(pb.pack());
  std::string sa, sb;
  for (size_t n : {size_t{10}, size_t{70000}, size_t{500}, size_t{140000}, a.size()}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(pa.view(sa, n), a.substr(0, n));
    EXPECT_EQ(pb.view(sb, n / 3), b.substr(0, n / 3));
    EXPECT_EQ(pa.view(sb, n / 7), a.substr(0, n / 7));  // a scratch that held another text
    EXPECT_EQ(pb.str(), b);
  }
}

TEST(PackedText, EqualityIsByText) {
  const std::string html = cases()[2].text;
  PackedText packed = html, plain = html;
  ASSERT_TRUE(packed.pack());
  EXPECT_EQ(packed, plain);
  EXPECT_EQ(plain, packed);
  EXPECT_EQ(packed, html);
  EXPECT_EQ(html, packed);
  EXPECT_EQ(packed, html.c_str());

  std::string other = html;
  other[other.size() - 1] = 'X';  // same size, other text
  PackedText otherPacked = other, otherPlain = other;
  ASSERT_TRUE(otherPacked.pack());
  EXPECT_NE(packed, otherPlain);
  EXPECT_NE(packed, otherPacked);
  EXPECT_NE(otherPacked, plain);
  EXPECT_NE(packed, other);
  EXPECT_NE(packed, PackedText(html + "x"));

  // A copy of a packed value is packed and equal; assigning a text makes it plain again.
  PackedText copy = packed;
  EXPECT_TRUE(copy.packed());
  EXPECT_EQ(copy, packed);
  copy = "new";
  EXPECT_FALSE(copy.packed());
  EXPECT_EQ(copy, "new");
  EXPECT_EQ(copy.size(), 3u);
  copy.clear();
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy, PackedText());

  // Moving a packed value leaves an empty one behind.
  PackedText from = packed;
  PackedText to = std::move(from);
  EXPECT_EQ(to, html);
  EXPECT_TRUE(from.empty());
  EXPECT_FALSE(from.packed());
  EXPECT_EQ(from, "");
  from = packed;
  to = std::move(from);
  EXPECT_EQ(to, html);
  EXPECT_TRUE(from.empty());
  EXPECT_EQ(from.str(), "");
}

TEST(PackedText, PrintsAsQuotedText) {
  PackedText t = repeatTo("a\"b ", 400);
  ASSERT_TRUE(t.pack());
  EXPECT_EQ(testing::PrintToString(t), quote(t.str()));
}

// A row with every text of the kinds above in its packed fields.
PageResult rowWith(const std::string& source, const std::string& snippet) {
  PageResult p;
  p.URL = "https://example.com/a";
  p.Status = 200;
  p.Title = "Заголовок";
  p.HeaderText = "Server: x";
  p.SourceHTML = source;
  p.TextSnippet = snippet;
  return p;
}

TEST(PackedText, RowsWriteTheSameJSONPackedOrPlain) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const PageResult plain = rowWith(c.text, c.text + " snippet");
    PageResult packed = plain;
    packed.SourceHTML.pack();
    packed.TextSnippet.pack();
    EXPECT_EQ(packed.SourceHTML.packed(), c.packs);
    EXPECT_EQ(packed, plain);
    for (bool indent : {false, true}) EXPECT_EQ(json::toJSON(packed, indent), json::toJSON(plain, indent));
    json::Writer a, b;
    json::write(a, packed, json::PageReplacements{3, "H", "C"});
    json::write(b, plain, json::PageReplacements{3, "H", "C"});
    EXPECT_EQ(a.str(), b.str());

    // Read back, the texts are plain values equal to the packed ones.
    PageResult back;
    ASSERT_FALSE(json::readJSON(json::toJSON(packed), back));
    EXPECT_FALSE(back.SourceHTML.packed());
    EXPECT_FALSE(back.TextSnippet.packed());
    nlohmann::json doc;
    ASSERT_FALSE(json::parseJSON(json::toJSON(packed), doc));
    PageResult viaDoc;
    json::fromJSON(doc, viaDoc);
    EXPECT_FALSE(viaDoc.SourceHTML.packed());
    if (utf8::valid(c.text)) {  // invalid bytes are read back as U+FFFD
      EXPECT_EQ(back, packed);
      EXPECT_EQ(viaDoc, packed);
    }
  }
}

std::vector<std::vector<std::string>> lists() {
  std::vector<std::string> path;
  for (int i = 0; i < 50; ++i) path.push_back(strf("http://127.0.0.1:8080/catalog/page-%d?from=%d", i, i - 1));
  return {
      {},
      {""},
      {"", "", ""},
      {"https://a.test/"},
      path,
      {"ключ", "значение", std::string(200, 'z'), std::string(20000, 'y')},  // lengths of 1, 2 and 3 bytes
      {std::string("a\0b", 3), "\xff\xfe", "\xc3"},
      {randomBytes(300), randomBytes(5)},
  };
}

TEST(PackedList, RoundTripAndEquality) {
  for (const auto& want : lists()) {
    SCOPED_TRACE(testing::PrintToString(want).substr(0, 120));
    PackedList l = want;
    EXPECT_FALSE(l.packed());
    EXPECT_EQ(l.size(), want.size());
    EXPECT_EQ(l.empty(), want.empty());
    EXPECT_EQ(l.list(), want);
    EXPECT_EQ(l, want);
    const PackedList plain = l;
    l.pack();
    EXPECT_EQ(l.list(), want);
    EXPECT_EQ(l, want);
    EXPECT_EQ(want, l);
    EXPECT_EQ(l, plain);
    EXPECT_EQ(plain, l);
    std::vector<std::string> seen;
    std::string scratch;
    l.forEach(scratch, [&](std::string_view s) { seen.emplace_back(s); });
    EXPECT_EQ(seen, want);
    EXPECT_EQ(testing::PrintToString(l), testing::PrintToString(plain));
  }
  const auto path = lists()[4];
  PackedList packed = path;
  ASSERT_TRUE(packed.pack());
  EXPECT_LT(packed.storedBytes(), 1000u);  // 50 URLs of about 45 bytes

  // Lists with the same bytes split differently, or in another order, differ.
  EXPECT_NE(PackedList(std::vector<std::string>{"ab", "c"}), PackedList(std::vector<std::string>{"a", "bc"}));
  EXPECT_NE(PackedList(std::vector<std::string>{"a", "b"}), (std::vector<std::string>{"b", "a"}));
  EXPECT_NE(PackedList(std::vector<std::string>{"a"}), (std::vector<std::string>{"a", ""}));

  // Appending to a packed list appends to its texts.
  packed.push_back("https://a.test/last");
  EXPECT_FALSE(packed.packed());
  auto longer = path;
  longer.push_back("https://a.test/last");
  EXPECT_EQ(packed, longer);
  EXPECT_EQ(testing::PrintToString(PackedList()), "{}");

  // Moving a list leaves an empty one behind.
  PackedList from = longer, to;
  from.pack();
  to = std::move(from);
  EXPECT_EQ(to, longer);
  EXPECT_TRUE(from.empty());
  EXPECT_EQ(from, std::vector<std::string>{});
  PackedList constructed(std::move(to));
  EXPECT_EQ(constructed, longer);
  EXPECT_TRUE(to.empty());
  EXPECT_EQ(testing::PrintToString(PackedList(std::vector<std::string>{"a", "b\""})), "{ \"a\", \"b\\\"\" }");
}

TEST(PackedList, RowListsWriteAndReadAsListsOfTexts) {
  // The lists of a page row that the crawler keeps compressed, by their keys.
  const std::vector<std::pair<std::string, PackedList PageResult::*>> fields = {
      {"crawl_path", &PageResult::CrawlPath},
      {"outlinks", &PageResult::Outlinks},
      {"external_links", &PageResult::ExternalOut},
      {"resources", &PageResult::Resources},
  };
  for (const auto& [key, field] : fields) {
    for (const auto& want : lists()) {
      SCOPED_TRACE(key + " " + testing::PrintToString(want).substr(0, 120));
      PageResult plain;
      plain.URL = "https://a.test/x";
      plain.*field = want;
      PageResult packed = plain;
      (packed.*field).pack();
      for (bool indent : {false, true}) {
        const std::string text = json::toJSON(packed, indent);
        EXPECT_EQ(text, json::toJSON(plain, indent));
        json::Writer list(indent);
        list.value(want);
        const bool written = text.find("\"" + key + "\"") != std::string::npos;
        EXPECT_EQ(written, !want.empty());
        if (!want.empty() && !indent) {
          EXPECT_NE(text.find("\"" + key + "\":" + list.str()), std::string::npos);
        }
      }
      // Read back, the list is a plain value with the texts a list of texts reads back as.
      PageResult back;
      ASSERT_FALSE(json::readJSON(json::toJSON(packed), back));
      EXPECT_FALSE((back.*field).packed());
      std::vector<std::string> listBack;
      ASSERT_FALSE(json::readJSON(json::toJSON(want), listBack));
      EXPECT_EQ(back.*field, listBack);
    }
  }
}

TEST(PackedList, ReadsLikeAListOfTexts) {
  for (const char* text : {"[]", "null", "\"x\"", "{\"a\":1}", "[\"a\",1,null,\"b\"]", "[\"\\u0000\",\"\\ud800\",\"\\u003c\"]",
                           "[[\"nested\"],\"c\"]"}) {
    SCOPED_TRACE(text);
    std::vector<std::string> want;
    ASSERT_FALSE(json::readJSON(text, want));
    PackedList got;
    ASSERT_FALSE(json::readJSON(text, got));
    EXPECT_EQ(got, want);
    nlohmann::json doc;
    ASSERT_FALSE(json::parseJSON(text, doc));
    json::fromJSON(doc, want);
    json::fromJSON(doc, got);
    EXPECT_EQ(got, want);
  }
}

}  // namespace
