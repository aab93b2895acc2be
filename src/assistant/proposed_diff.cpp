/*
 * Turns the file content suggested by the service into a draft diff record and keeps that single
 * record in the access store. Building reads its arguments alone and touches no storage; the other
 * functions each load the whole access state, change it in memory and save it back. No lock is
 * taken here, so two interleaved calls would lose one of the changes. A change that fails before
 * its save leaves no trace, because the loaded copy is simply dropped.
 */
#include "assistant/proposed_diff.h"

#include "assistant/tovak_store.h"
#include "assistant/tovak_text.h"
#include "base/utf8.h"

namespace zv {

Result<std::optional<TovakProposedDiff>> buildStoredTovakProposedDiff(std::string_view taskID,
                                                                       const TovakServiceResponse& response,
                                                                       const std::optional<TovakFilePreview>& selected) {
  using Out = std::optional<TovakProposedDiff>;
  if (!response.ProposedDiff) return Out{};
  const TovakSuggestedDiff& suggestion = *response.ProposedDiff;
  // Absence is tested after normalizing, so a missing selection and one that normalizes to nothing
  // are refused alike.
  std::optional<TovakFilePreview> file = normalizeTovakFilePreview(selected);
  if (!file) return Error::New("selected file is missing; re-read the file before saving diff");
  // The diff needs the full source: with a truncated preview, the unseen tail of the file would
  // look like lines to delete.
  if (file->Binary || file->Truncated || utf8::isBlank(file->Content)) {
    return Error::New("selected file must be a small full text preview before creating diff");
  }
  if (!tovakWritableTextPath(file->Path)) return Error::New("apply сейчас разрешён только для текстовых файлов");
  const std::string proposed = normalizeTovakTextContent(suggestion.Content);
  if (proposed.empty()) return Error::New("AI не вернул итоговое содержимое файла");
  // Both sides pass through the same normalization before hashing, so a difference that it removes
  // does not count as a change.
  const std::string source = normalizeTovakTextContent(file->Content);
  const std::string sourceHash = tovakContentHash(source);
  const std::string proposedHash = tovakContentHash(proposed);
  if (sourceHash == proposedHash) return Error::New("AI не предложил изменений в файле");
  std::string diffText = buildTovakUnifiedDiff(file->Path, source, proposed);
  // The locally built diff has priority; the service's own diff text is a fallback for a blank
  // result, while hashes and contents still come from the normalized texts.
  if (utf8::isBlank(diffText)) diffText = utf8::trim(suggestion.UnifiedDiff);
  if (diffText.empty()) return Error::New("не удалось собрать unified diff");

  TovakProposedDiff d;
  d.ID = newTovakID("vd");
  d.TaskID = utf8::trim(taskID);
  d.ProfileID = file->ProfileID;
  d.FilePath = file->Path;
  d.SourceReadAt = file->ReadAt;
  // Size and read time are copied from the preview and describe the file as it was read;
  // SourceContent is normalized and may have another length.
  d.SourceSize = file->Size;
  d.Status = "draft";
  d.CreatedAt = tovakNow();
  d.SourceHash = sourceHash;
  d.ProposedHash = proposedHash;
  d.SourceContent = source;
  d.ProposedContent = proposed;
  d.UnifiedDiff = std::move(diffText);
  d.Summary = utf8::trim(suggestion.Summary);
  if (d.Summary.empty()) d.Summary = "Подготовлен diff для " + file->Path;
  d.Risks = trimTovakStringList(suggestion.Risks);
  d.Checks = trimTovakStringList(suggestion.Checks);
  // The response's general verification steps stand in when the suggestion leaves no check of its
  // own after trimming.
  if (d.Checks.empty()) d.Checks = trimTovakStringList(response.Verification);
  d.ProviderReply = utf8::trim(response.Reply);
  return normalizeTovakProposedDiff(std::move(d));
}

Error storeTovakProposedDiff(std::string_view taskID, const TovakServiceResponse& response) {
  // Returning before the load keeps the earlier diff and the last apply result when the response
  // suggests nothing.
  if (!response.ProposedDiff) return {};
  Result<TovakAccessState> loaded = loadTovakAccessState();
  if (!loaded.ok()) return loaded.err;
  TovakAccessState& access = loaded.value;
  Result<std::optional<TovakProposedDiff>> built = buildStoredTovakProposedDiff(taskID, response, access.SelectedFile);
  if (!built.ok()) return built.err;
  access.ProposedDiff = std::move(built.value);
  // The last apply result belonged to the replaced diff, so both go in the same save.
  access.LastApply.reset();
  return saveTovakAccessState(access);
}

Error setTovakProposedDiffError(std::string_view taskID, std::string_view message) {
  Result<TovakAccessState> loaded = loadTovakAccessState();
  if (!loaded.ok()) return loaded.err;
  TovakAccessState& access = loaded.value;
  if (access.ProposedDiff) {
    // The diff takes over the given task id, and its status stays as it was.
    access.ProposedDiff->TaskID = utf8::trim(taskID);
    access.ProposedDiff->LastError = utf8::trim(message);
  }
  return saveTovakAccessState(access);
}

Result<TovakProposedDiff> approveTovakProposedDiff(std::string_view taskID) {
  Result<TovakAccessState> loaded = loadTovakAccessState();
  if (!loaded.ok()) return loaded.err;
  TovakAccessState& access = loaded.value;
  access.ProposedDiff = normalizeTovakProposedDiff(access.ProposedDiff);
  if (!access.ProposedDiff) return Error::New("черновик diff не найден");
  TovakProposedDiff& d = *access.ProposedDiff;
  const std::string task = utf8::trim(taskID);
  // Ids are compared when both are present: "T1" against "T2" is refused, while a blank id on
  // either side matches.
  if (!task.empty() && !d.TaskID.empty() && task != d.TaskID) return Error::New("выбран другой FixTask");
  d.Status = "approved";
  d.ApprovedAt = tovakNow();
  d.LastError.clear();
  // The approved copy is returned after a successful save, so a caller never gets an approval that
  // was not stored.
  if (Error err = saveTovakAccessState(access)) return err;
  return d;
}

Error clearTovakProposedDiff() {
  Result<TovakAccessState> loaded = loadTovakAccessState();
  if (!loaded.ok()) return loaded.err;
  loaded.value.ProposedDiff.reset();
  return saveTovakAccessState(loaded.value);
}

}  // namespace zv
