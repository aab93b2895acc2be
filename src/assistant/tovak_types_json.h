#pragma once
// The JSON forms of the assistant's records, over the program's one writer and its readers:
// fields in record order, optional fields left out when empty. fromJSON (request bodies, the
// service's replies) resets the record first and reads a missing key or a value of the wrong
// type as the zero value; decodeStrict (the two store files) refuses a value of the wrong type
// with an error that names its place and leaves the document unchanged.

#include <nlohmann/json.hpp>

#include "assistant/tovak_types.h"
#include "base/json.h"

namespace zv::json {

void write(Writer& w, const TovakFileEntry& v);
void write(Writer& w, const TovakFilePreview& v);
void write(Writer& w, const TovakProposedDiff& v);
void write(Writer& w, const TovakApplyResult& v);
void write(Writer& w, const TovakMessage& v);
void write(Writer& w, const TovakAccessProfile& v);
void write(Writer& w, const TovakTask& v);
void write(Writer& w, const TovakState& v);
void write(Writer& w, const TovakAccessState& v);

void fromJSON(const nlohmann::json& j, TovakFileEntry& out);
void fromJSON(const nlohmann::json& j, TovakFilePreview& out);
void fromJSON(const nlohmann::json& j, TovakProposedDiff& out);
void fromJSON(const nlohmann::json& j, TovakApplyResult& out);
void fromJSON(const nlohmann::json& j, TovakMessage& out);
void fromJSON(const nlohmann::json& j, TovakAccessProfile& out);
void fromJSON(const nlohmann::json& j, TovakTask& out);
void fromJSON(const nlohmann::json& j, TovakState& out);
void fromJSON(const nlohmann::json& j, TovakAccessState& out);
void fromJSON(const nlohmann::json& j, TovakSuggestedDiff& out);
void fromJSON(const nlohmann::json& j, TovakServiceResponse& out);

Error decodeStrict(const nlohmann::json& j, TovakState& out);
Error decodeStrict(const nlohmann::json& j, TovakAccessState& out);

}  // namespace zv::json
