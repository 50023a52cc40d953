// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/WholeFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Saves bytes by filling a temporary file and renaming it over the target. SaveWholeFile resolves
// the target, and TPartFile creates the temporary file in the same folder; it is then written,
// synced and closed before the rename. Until Named is called, the destructor of TPartFile unlinks
// that file, so a throw at any step needs no cleanup of its own. The errno of the failed step goes
// into EWholeFileError, where Reason words it.
std::string Reason(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "le disque est plein";
    case EACCES:
    case EPERM:
      return "vous n'avez pas le droit d'écrire dans ce dossier";
    case EROFS:
      return "ce dossier est en lecture seule";
    case ENOENT:
    case ENOTDIR:
      return "ce dossier n'existe pas";
    case EISDIR:
      return "ce nom est celui d'un dossier";
    case ENAMETOOLONG:
      return "ce nom est trop long";
    case EIO:
      return "le disque n'a pas pu être écrit (erreur d'entrée-sortie)";
    default: {
      const char* name = strerrorname_np(error);
      return "erreur du système " + (name ? std::string(name) : std::to_string(error));
    }
  }
}

// The new file until it takes the target's name: closed, and removed, on
// every way out before that.
class TPartFile {
public:
  TPartFile(const std::string& Folder, const std::string& Name, const std::string& ReportedPath) {
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    // Both bounds are included: sizeof counts 62 characters and the terminator, so the last index
    // is 61.
    std::uniform_int_distribution<std::size_t> letter(0, sizeof Letters - 2);
    // Short enough to be a name wherever the target's is one.
    const std::string stem = Folder + "/." + Name.substr(0, NAME_MAX - 16) + ".";
    for (int attempt = 0;; ++attempt) {
      FPath = stem;
      for (int i = 0; i < 6; ++i) FPath += Letters[letter(random)];
      // With NAME_MAX at 255 the longest name is 1 + 239 + 1 + 6 + 5 = 252 bytes.
      FPath += ".part";
      // Made with the permissions the process gives new files.
      FFd = open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (FFd >= 0) return;
      // Only a name already taken is worth another draw, up to 100 in all. O_EXCL never opens an
      // existing file, so the destructor unlinks none but its own.
      if (errno != EEXIST || attempt == 99) throw EWholeFileError(ReportedPath, errno);
    }
  }
  ~TPartFile() {
    if (FFd >= 0) close(FFd);
    if (!FNamed) unlink(FPath.c_str());
  }
  TPartFile(const TPartFile&) = delete;
  TPartFile& operator=(const TPartFile&) = delete;

  int Fd() const noexcept { return FFd; }
  const std::string& Path() const noexcept { return FPath; }
  // Close reports what the disk did not take, on some file systems.
  bool Close() noexcept { return close(std::exchange(FFd, -1)) == 0; }
  void Named() noexcept { FNamed = true; }

private:
  std::string FPath;
  // Back to -1 once Close has run, even if it failed, so the destructor does not close the number
  // twice.
  int FFd = -1;
  bool FNamed = false;
};

}  // namespace

// Throw this only before the rename has succeeded, since the message promises that the old file is
// untouched.
EWholeFileError::EWholeFileError(const std::string& Path, int Error)
    : Exception("« " + Path + " » n'a pas été enregistré : " + Reason(Error) +
                ". Un fichier qui portait déjà ce nom est resté tel quel."),
      FError(Error) {}

void SaveWholeFile(const std::string& Path, std::string_view Bytes) {
  std::string target = Path;
  if (char* real = realpath(Path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  const auto slash = target.rfind('/');
  // "a.csv" gives ".", "/a.csv" gives "/", and "/home/u/a.csv" gives "/home/u".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  struct stat old {};
  const bool replacing = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  TPartFile part(folder, name, Path);
  // A write may take only part of the bytes, so each pass goes on from where the last stopped.
  // Empty input skips the loop and leaves an empty file.
  for (std::size_t written = 0; written < Bytes.size();) {
    const ssize_t n = write(part.Fd(), Bytes.data() + written, Bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EWholeFileError(Path, errno);
    written += static_cast<std::size_t>(n);
  }
  if (replacing && fchmod(part.Fd(), old.st_mode & 07777) != 0) throw EWholeFileError(Path, errno);
  // Synced before the rename, so that the target's name does not reach the disk ahead of the
  // contents.
  if (fsync(part.Fd()) != 0 || !part.Close()) throw EWholeFileError(Path, errno);
  if (rename(part.Path().c_str(), target.c_str()) != 0) throw EWholeFileError(Path, errno);
  part.Named();
  // The new name itself on the disk; the file is whole either way.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failures are ignored here: the target is already replaced.
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}
