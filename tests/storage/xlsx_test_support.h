#pragma once
// Reading the spreadsheet packages back in tests: the unzipped parts and a worksheet's cells.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "storage/test_folder.h"
#include "support/zip_archive.h"

namespace zv::testing_support {

inline ZipArchiveInfo readPackage(const std::string& path) {
  ZipArchiveInfo info = readZipArchive(readFile(path));
  EXPECT_EQ(info.error, "") << path;
  return info;
}

inline std::string partText(const ZipArchiveInfo& pkg, const std::string& name) {
  const ZipEntryInfo* e = pkg.find(name);
  EXPECT_NE(e, nullptr) << name;
  return e ? e->data : std::string();
}

struct SheetCells {
  std::vector<std::vector<std::string>> rows;     // cell texts, row by row
  std::vector<std::vector<std::string>> refs;     // the r attribute of each cell
  std::vector<std::vector<std::string>> styles;   // the s attribute of each cell
};

// The cells of a worksheet part; every cell must be an inline string.
inline SheetCells sheetCells(const std::string& xml) {
  SheetCells out;
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_buffer(xml.data(), xml.size()));
  for (pugi::xml_node row : doc.child("worksheet").child("sheetData").children("row")) {
    out.rows.emplace_back();
    out.refs.emplace_back();
    out.styles.emplace_back();
    for (pugi::xml_node c : row.children("c")) {
      EXPECT_STREQ(c.attribute("t").value(), "inlineStr");
      out.rows.back().push_back(c.child("is").child_value("t"));
      out.refs.back().push_back(c.attribute("r").value());
      out.styles.back().push_back(c.attribute("s").value());
    }
  }
  return out;
}

// The data rows (below the header row) of a worksheet part.
inline std::vector<std::vector<std::string>> dataRows(const std::string& xml) {
  auto rows = sheetCells(xml).rows;
  if (!rows.empty()) rows.erase(rows.begin());
  return rows;
}

}  // namespace zv::testing_support
