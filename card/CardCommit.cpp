#include "card/CardCommit.h"

#include "card/Controller.h"
#include "toolkit/FileSystem.h"

namespace KD {

CCardCommit::CCardCommit(const std::string& sampleFolder) : folder_(sampleFolder) {}

void CCardCommit::SetAside(const std::string& path) { asideSources_.push_back(path); }

void CCardCommit::Rename(const std::string& from, const std::string& to) { renames_.push_back(CMove{from, to}); }

void CCardCommit::ReplaceInformationFile(const std::string& prepared, const std::string& target) {
  preparedInformation_ = prepared;
  information_ = target;
}

void CCardCommit::RemoveAfterwards(const std::string& path) { removeAfterwards_.push_back(path); }

std::string CCardCommit::FreeAsideName() const {
  // A file left under the usual name by an earlier failed undo still holds
  // a pad's only copy: take another name rather than replace it.
  const std::string base = folder_ + "/" + kTemporaryOldSampleFileName;
  for (int n = 0; n < 1000; ++n) {
    std::string name = n == 0 ? base : base + "." + std::to_string(n);
    bool taken = GT::FileExists(name);
    for (const std::string& used : asideNames_) taken = taken || used == name;
    if (!taken) return name;
  }
  return std::string();
}

bool CCardCommit::Run() {
  std::vector<CMove> done;
  bool ok = true;
  for (const std::string& source : asideSources_) {
    const std::string aside = FreeAsideName();
    if (aside.empty() || !GT::RenameFile(source, aside)) {
      ok = false;
      break;
    }
    asideNames_.push_back(aside);
    done.push_back(CMove{source, aside});
  }
  if (ok) {
    for (const CMove& move : renames_) {
      if (!GT::RenameFile(move.from, move.to)) {
        ok = false;
        break;
      }
      done.push_back(move);
    }
  }
  if (ok && !information_.empty()) ok = ReplaceWithRetry(preparedInformation_, information_);
  if (ok) return true;

  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    if (!GT::RenameFile(it->to, it->from)) restored_ = false;
  }
  if (restored_) asideNames_.clear();
  return false;
}

void CCardCommit::Finish() {
  for (const std::string& aside : asideNames_) GT::RemoveFile(aside);
  asideNames_.clear();
  for (const std::string& path : removeAfterwards_) {
    if (GT::FileExists(path)) GT::RemoveFile(path);
  }
  GT::SyncDirectory(folder_);
}

}  // namespace KD
