// A link record written straight from a link list's texts comes out byte for byte as the record
// handed out by the list, for records whose every text field, number and flag is set or empty in
// turn, and for lists made by the enrichment's way (texts of another list, records given).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "state/link_list.h"
#include "state/types_json.h"

using namespace zv;

namespace {

std::string byRecord(const LinkList::View& v, size_t i, bool indent) {
  json::Writer w(indent);
  w.beginArray();
  json::write(w, v[i]);
  w.endArray();
  return w.take();
}

std::string byStored(const LinkList::View& v, size_t i, bool indent) {
  json::Writer w(indent);
  w.beginArray();
  json::write(w, v, i);
  w.endArray();
  return w.take();
}

// Record k sets the fields whose bit is on in k (and a few over the 23 bits, mixed).
LinkRecord recordOf(unsigned k) {
  LinkRecord l;
  auto on = [&](int bit) { return ((k >> (bit % 23)) & 1) != 0; };
  std::string* texts[] = {&l.Source, &l.SourceURL, &l.Target, &l.TargetURL, &l.NormalizedTarget, &l.Anchor,
                          &l.ImageAlt, &l.Text, &l.Rel, &l.Type, &l.LinkType, &l.SourceTitle};
  for (int f = 0; f < 12; ++f) {
    if (on(f)) *texts[f] = "t" + std::to_string(f) + (k % 3 == 0 ? " <&> \xd0\xb6" : "") + std::to_string(k % 5);
  }
  int64_t* numbers[] = {&l.Status, &l.SourceStatus, &l.TargetStatus, &l.Depth, &l.SourceDepth, &l.TargetDepth};
  for (int f = 0; f < 6; ++f) {
    if (on(12 + f)) *numbers[f] = (f % 2 ? -1 : 1) * static_cast<int64_t>(k * 37 + static_cast<unsigned>(f));
  }
  if (k % 97 == 0) l.Depth = INT64_MIN;
  if (k % 89 == 0) l.Status = INT64_MAX;
  bool* flags[] = {&l.IsInternal, &l.Nofollow, &l.Sponsored, &l.UGC, &l.FromJS};
  for (int f = 0; f < 5; ++f) flags[f][0] = on(18 + f);
  return l;
}

TEST(LinkListJsonTest, StoredRecordWritesAsTheRecord) {
  std::vector<LinkRecord> records;
  for (unsigned k = 0; k < 1200; ++k) records.push_back(recordOf(k * 2654435761u >> 9));
  records.push_back(LinkRecord{});
  LinkList list(records);
  const LinkList::View v = list.view();
  for (bool indent : {false, true}) {
    for (size_t i = 0; i < v.size(); ++i) {
      ASSERT_EQ(byStored(v, i, indent), byRecord(v, i, indent)) << "record " << i;
    }
  }

  // A list that takes the texts of another and is given its records, new texts added.
  LinkList derived = LinkList::withTextsOf(v);
  const uint32_t fresh = derived.textNumber("a text new to the list");
  derived.assignRecords(v.size(), [&](size_t i) {
    LinkList::Stored s = v.stored(i);
    if (i % 2) s.NormalizedTarget = fresh;
    return s;
  });
  const LinkList::View d = derived.view();
  for (size_t i = 0; i < d.size(); ++i) ASSERT_EQ(byStored(d, i, true), byRecord(d, i, true)) << "record " << i;
}

}  // namespace
