// The comparison forms kept between page-link requests: blank addresses fall back to their
// second spelling, texts appended to the list are learned when first met, and a list replaced
// by another takes over only what the two share, whatever their texts' places.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/link_address_forms.h"
#include "state/link_list.h"
#include "state/url_rules.h"

using namespace zv;

namespace {

LinkRecord link(std::string source, std::string sourceURL, std::string target, std::string targetURL) {
  LinkRecord l;
  l.Source = std::move(source);
  l.SourceURL = std::move(sourceURL);
  l.Target = std::move(target);
  l.TargetURL = std::move(targetURL);
  return l;
}

// The records whose target (or, when blank, target URL) and whose source (or source URL) have
// the address's comparison form, as the page-links route scans them.
struct Found {
  std::vector<size_t> in, out;
};
Found scan(LinkAddressForms& forms, const LinkList::View& links, const std::string& address) {
  Found f;
  LinkAddressForms::Matcher match = forms.matcher(links, normalizeURLForCompare(address));
  for (size_t i = 0; i < links.size(); ++i) {
    const LinkList::View::AddressTexts t = links.addressTexts(i);
    if (match(match.orWhenBlank(t.target, t.targetURL))) f.in.push_back(i);
    if (match(match.orWhenBlank(t.source, t.sourceURL))) f.out.push_back(i);
  }
  return f;
}

}  // namespace

TEST(LinkAddressFormsTest, BlankAddressesFallBackAndSpellingsMatchByTheirForm) {
  LinkAddressForms forms;
  LinkList list(std::vector<LinkRecord>{
      link("https://s.test/a", "", "https://s.test/b", ""),
      link(" \t", "HTTPS://S.test/a/", "  ", "https://s.test/b#top"),
      link("https://s.test/c", "https://s.test/a", "https://s.test/a", "https://s.test/x"),
      link("", "", "", ""),
  });
  const LinkList::View v = list.view();
  const Found a = scan(forms, v, "https://s.test/a");
  EXPECT_EQ(a.out, (std::vector<size_t>{0, 1}));  // record 2's source is /c: its source URL is not read
  EXPECT_EQ(a.in, (std::vector<size_t>{2}));
  const Found b = scan(forms, v, "https://S.TEST/b/");
  EXPECT_EQ(b.in, (std::vector<size_t>{0, 1}));
  EXPECT_TRUE(b.out.empty());
  // An address no record has matches nothing, blank records included.
  const Found none = scan(forms, v, "https://s.test/nowhere");
  EXPECT_TRUE(none.in.empty());
  EXPECT_TRUE(none.out.empty());
}

TEST(LinkAddressFormsTest, FollowsAGrowingListAndCarriesSharedTextsToAnotherList) {
  LinkAddressForms forms;
  LinkList list;
  list.push_back(link("https://s.test/a", "", "https://s.test/b", ""));
  EXPECT_TRUE(scan(forms, list.view(), "https://s.test/new").in.empty());
  // Appended records bring new texts; a view taken now has them, and the first scan learns them.
  list.push_back(link("https://s.test/b", "", "https://s.test/new", ""));
  list.push_back(link("https://s.test/new/", "", "https://s.test/a", ""));
  const Found grown = scan(forms, list.view(), "https://s.test/new");
  EXPECT_EQ(grown.in, (std::vector<size_t>{1}));
  EXPECT_EQ(grown.out, (std::vector<size_t>{2}));

  // Another list whose texts sit at the same indexes with other contents.
  LinkList other(std::vector<LinkRecord>{link("https://s.test/new", "", "https://s.test/z", ""),
                                         link("https://s.test/z", "", " ", "https://s.test/new")});
  const Found replaced = scan(forms, other.view(), "https://s.test/new");
  EXPECT_EQ(replaced.in, (std::vector<size_t>{1}));
  EXPECT_EQ(replaced.out, (std::vector<size_t>{0}));
  EXPECT_TRUE(scan(forms, other.view(), "https://s.test/b").in.empty());

  // On to a third list that has the texts, the blank one included, in other places and with
  // other neighbours, and back to the first.
  LinkList third(std::vector<LinkRecord>{link(" ", "https://s.test/new", "https://s.test/q", ""),
                                         link("https://s.test/q", "", " ", "https://s.test/new/"),
                                         link("https://s.test/new/", "", "https://s.test/b", "")});
  const Found t = scan(forms, third.view(), "https://s.test/new");
  EXPECT_EQ(t.in, (std::vector<size_t>{1}));
  EXPECT_EQ(t.out, (std::vector<size_t>{0, 2}));
  EXPECT_EQ(scan(forms, third.view(), "https://s.test/b").in, (std::vector<size_t>{2}));
  EXPECT_EQ(scan(forms, list.view(), "https://s.test/new").in, (std::vector<size_t>{1}));
}
