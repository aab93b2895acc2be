#include "state/startup.h"

#include <gtest/gtest.h>

#include "state/state.h"

namespace zv {
namespace {

TEST(StartupTables, BuiltOnceInTheirOrder) {
  std::vector<int> order;
  // Register out of order: the build order is fixed, not the order of registration.
  for (StartupTable t : {StartupTable::SheetNamePattern, StartupTable::WordSplitPattern,
                         StartupTable::ReservedAddressPrefixes, StartupTable::ExportJobs,
                         StartupTable::TitleStopWords, StartupTable::TemplateIDPattern})
    registerStartupTable(t, [&order, t] { order.push_back(static_cast<int>(t)); });
  // A table of this subsystem can be given its own step too.
  registerStartupTable(StartupTable::EventClients, [&order] {
    (void)appState();
    order.push_back(static_cast<int>(StartupTable::EventClients));
  });

  std::vector<StartupTable> built = buildStartupTables();
  EXPECT_EQ(built, (std::vector<StartupTable>{
                       StartupTable::WordSplitPattern, StartupTable::TitleStopWords, StartupTable::ExportJobs,
                       StartupTable::ReservedAddressPrefixes, StartupTable::InlinkSources, StartupTable::EventClients,
                       StartupTable::TemplateIDPattern, StartupTable::JunkExtensions, StartupTable::SheetNamePattern}));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 4, 6, 7, 9}));

  EXPECT_TRUE(buildStartupTables().empty());  // nothing is built twice
  EXPECT_EQ(order.size(), 7u);

  // The state exists with empty tables.
  EXPECT_EQ(appState().counts().internal, 0);
  EXPECT_EQ(appState().sseClientCount(), 0u);
  EXPECT_EQ(inlinkRegistry().Count("https://a.test/"), 0);
}

TEST(StartupTables, TenTablesNamed) {
  const auto& tables = startupTables();
  for (size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(tables[i].table), i);
    EXPECT_NE(std::string(tables[i].name), "");
  }
}

}  // namespace
}  // namespace zv
