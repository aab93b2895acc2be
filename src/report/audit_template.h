#pragma once
// Audit report templates: an ordered list of blocks, each with a type, a title, an optional
// body and a display condition; their JSON form (as the page and the template files exchange
// it) and the built-in template "technical_audit_default", made in code on every call.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace zv {

inline constexpr std::string_view kBuiltInTemplateID = "technical_audit_default";

struct TemplateBlock {
  std::string ID;
  std::string Type;
  bool Enabled = false;
  std::string Title;
  std::string Body;
  std::string ShowWhen;
  std::vector<std::string> Variables;  // stored and edited only
  nlohmann::json Style;                // object; stored and edited only
  std::string TableSource;
  std::vector<std::string> Columns;    // stored and edited only
  int64_t MaxRows = 0;
  std::string ImageSource;             // stored and edited only
  bool PageBreakBefore = false;
  bool PageBreakAfter = false;
  int64_t SortOrder = 0;
  std::string IssueCode;

  bool operator==(const TemplateBlock&) const = default;
};

struct AuditTemplate {
  std::string ID;
  std::string Name;
  std::string Description;
  std::string Version;
  std::string Language;
  nlohmann::json GlobalStyles;  // object; stored and edited only
  std::vector<TemplateBlock> Blocks;

  bool operator==(const AuditTemplate&) const = default;
};

// The built-in template, a fresh record on every call.
AuditTemplate defaultTechnicalAuditTemplate();

namespace json {

// Fields in record order; empty optional fields left out; the keys of the style maps in
// ascending byte order.
void write(Writer& w, const TemplateBlock& v);
void write(Writer& w, const AuditTemplate& v);
// Tolerant readers: the record is reset, missing keys and wrong types read as zero values.
void fromJSON(const nlohmann::json& j, TemplateBlock& out);
void fromJSON(const nlohmann::json& j, AuditTemplate& out);
// Strict reader for template files a user may edit by hand: missing keys and null read as zero
// values, but a value of the wrong type ("enabled": "yes") is an error naming its place, and
// out is left unchanged.
Error decodeStrict(const nlohmann::json& j, AuditTemplate& out);

}  // namespace json

}  // namespace zv
