// Cleaning of usage-event names and the event body.

#include <gtest/gtest.h>

#include "update/telemetry.h"

using namespace zv;

TEST(TelemetryTest, EventNamesAreCleaned) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {" Crawl Start! ", "crawlstart"},
      {"__app.start--", "app.start"},
      {"Старт краулинга", ""},
      {"!!!", ""},
      {"export_done", "export_done"},
      {"Tab:Links/Open", "tablinksopen"},
      {std::string(70, 'a'), std::string(64, 'a')},
      // The 64-byte cut falls inside "ж"; its half is dropped with the rest of the letter.
      {std::string(63, 'b') + "жz", std::string(63, 'b')},
      {"\t-.x.-_\n", "x"},
      {"A\u212Ab", "akb"},  // the Kelvin sign lower-cases to a Latin k
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeTelemetryEventName(c.in), c.want) << c.in;
}

TEST(TelemetryTest, PayloadHoldsOnlyItsFourKeys) {
  EXPECT_EQ(telemetryEventPayload("a", std::nullopt, 0), R"({"event":"a","app_version":"5.1.2"})");
  EXPECT_EQ(telemetryEventPayload("a", false, 0), R"({"event":"a","app_version":"5.1.2","success":false})");
  EXPECT_EQ(telemetryEventPayload("a", true, 7), R"({"event":"a","app_version":"5.1.2","success":true,"count":7})");
}
